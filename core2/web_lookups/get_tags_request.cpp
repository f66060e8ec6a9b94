/*
 * Turns a get_tags reply into a map of song tags and back, and sets up the request that asks for
 * it. Both directions run through the one describe template, handed a reader or a writer, so their
 * keys cannot drift apart; the base class takes its part of the result first.
 */
#include "web_lookups/get_tags_request.h"

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

get_tags_request::get_tags_request(const handler& completion, const handler& reassign)
    : song_list_request(completion, reassign, type_id, "get_tags", default_priority, false) {}

reply_bound get_tags_request::max_reply() const {
  // Asking about 3 songs adds 3 * 4096 = 12288 bytes and 48 values to the bound for any reply.
  return reply_bound::any_reply().plus(songs().size(), {4096, 16});
}

get_tags_response::get_tags_response() { set_id(type_id); }

template <typename Self, typename V>
void get_tags_response::describe(Self& self, V&& v) {
  // One member per song id.
  v.object_map("songs", self._songs, [](auto&& song, auto& tags) {
    song.field("title", tags.title);
    song.field("artist", tags.artist);
    song.field("album", tags.album);
    song.field("genre", tags.genre);
  });
}

void get_tags_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

bool get_tags_response::ids_well_formed() const {
  if (!json_response::ids_well_formed()) return false;
  for (const auto& song : _songs)
    if (!is_service_id(song.first)) return false;
  return true;
}

void get_tags_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

}  // namespace core2
