/*
 * Builds the call that names removed songs to the web service and turns the reply's count into a
 * field or a log line. Reading and writing the typed result go through describe(), while the
 * completion reads the count from the raw result object and so needs no cast to the typed
 * response.
 */
#include "uploads/remove_songs_request.h"

#include "utils/log.h"
#include "utils/log_text.h"
#include "web_client/json_error.h"
#include "web_client/json_fields.h"

namespace core2 {

remove_songs_request::remove_songs_request(const handler& completion, const handler& reassign)
    : song_list_request(completion, reassign, type_id, "remove_songs", default_priority, false) {}

remove_songs_response::remove_songs_response() { set_id(type_id); }

// Self is deduced as const from result_to_json and as mutable from result_from_json, so the one
// body fits both directions.
template <typename Self, typename V>
void remove_songs_response::describe(Self& self, V&& v) {
  v.field("removedSongs", self._removed_songs);
}

void remove_songs_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void remove_songs_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

void on_remove_songs(json_response* response, json_error* error, bool& /*keep*/) {
  if (response != nullptr) {
    int removed = 0;
    json_fields::read(response->result(), "removedSongs", removed);
    write_log("removed %i songs", removed);
  } else if (error != nullptr) {
    write_error_log("remove_songs: message = %s", log_text(error->message()).c_str());
  } else {
    write_error_log("remove_songs internal error");
  }
}

}  // namespace core2
