/*
 * Common base for requests whose params are a list of songs under "songs". The type id, method
 * name, priority and retry choice all come from the derived class.
 */
#include "communication/song_list_request.h"

#include "communication/json_fields.h"

namespace core2 {

song_list_request::song_list_request(const handler& completion, const handler& reassign, int type,
                                     const char* method, int priority, bool retry)
    : json_request(completion, reassign, priority, retry) {
  set_id(type);
  set_method(method);
}

void song_list_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "songs", _songs);
}

void song_list_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  // Uses the plain write, not write_records, as the elements are not converted through a to_json
  // of their own here.
  json_fields::write(params, "songs", _songs);
}

}  // namespace core2
