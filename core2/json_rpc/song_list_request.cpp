/*
 * Adds a list of song ids to the params that json_request reads and writes. Both directions go
 * through describe, so the key "songs" cannot differ between them.
 */
#include "json_rpc/song_list_request.h"

#include "web_client/json_fields.h"

namespace core2 {

song_list_request::song_list_request(const handler& completion, const handler& reassign, int type,
                                     const char* method, int priority, bool retry)
    : json_request(completion, reassign, priority, retry) {
  set_id(type);
  set_method(method);
}

// Self is const when called from params_to_json and non-const from params_from_json, so one body
// serves both.
template <typename Self, typename V>
void song_list_request::describe(Self& self, V&& v) {
  v.field("songs", self._songs);
}

void song_list_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void song_list_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

}  // namespace core2
