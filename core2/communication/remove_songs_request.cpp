#include "communication/remove_songs_request.h"

#include "communication/json_fields.h"

namespace core2 {

remove_songs_request::remove_songs_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("remove_songs");
}

void remove_songs_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "songs", _songs);
}

void remove_songs_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "songs", _songs);
}

}  // namespace core2
