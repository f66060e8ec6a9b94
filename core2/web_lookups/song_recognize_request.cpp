#include "web_lookups/song_recognize_request.h"

#include "web_client/json_fields.h"

namespace core2 {

song_recognize_request::song_recognize_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("song_recognize");
}

template <typename Self, typename V>
void song_recognize_request::describe(Self& self, V&& v) {
  v.field_if_set("songId", self.song_id);
  v.field_if_set("media_type", self.media_type);
  v.field_if_set("frequency", self.frequency);
  v.field_if_set("endian", self.endian);
  // Sent for the service's statistics; nothing on this side acts on it, so
  // it is not read back.
  v.write_only_if_set("source", self.source);
}

void song_recognize_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void song_recognize_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

}  // namespace core2
