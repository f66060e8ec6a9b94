/*
 * Sends the "remove_songs" call through song_list_request, which gets the type id, method name and
 * priority, and reads or writes "removedSongs" in the reply.
 */
#include "communication/remove_songs_request.h"

#include "communication/json_fields.h"

namespace core2 {

remove_songs_request::remove_songs_request(const handler& completion, const handler& reassign)
    : song_list_request(completion, reassign, type_id, "remove_songs", default_priority, false) {}

remove_songs_response::remove_songs_response() { set_id(type_id); }

void remove_songs_response::result_from_json(const picojson::object& result) {
  // The base part comes first; without "removedSongs" the member keeps its value.
  json_response::result_from_json(result);
  json_fields::read(result, "removedSongs", _removed_songs);
}

void remove_songs_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "removedSongs", _removed_songs);
}

}  // namespace core2
