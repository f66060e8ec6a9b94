/*
 * Requests the tags of a list of songs and converts the reply, an object whose member names
 * identify the songs and whose values hold title, artist, album and genre. Parsed tags are kept in
 * _songs under the same names, and writing turns that map back into the nested object.
 */
#include "communication/get_tags_request.h"

#include "communication/json_fields.h"

namespace core2 {

get_tags_request::get_tags_request(const handler& completion, const handler& reassign)
    : song_list_request(completion, reassign, type_id, "get_tags", default_priority, false) {}

get_tags_response::get_tags_response() { set_id(type_id); }

void get_tags_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  picojson::object songs;
  // Read into an empty local object, so when nothing is found the loop has nothing to do.
  json_fields::read(result, "songs", songs);
  for (const auto& member : songs) {
    if (!member.second.is<picojson::object>()) continue;
    const picojson::object& fields = member.second.get<picojson::object>();
    // Creates the entry on first sight and reuses an existing one. _songs is not cleared
    // beforehand, so reading a second result adds to the songs already held.
    song_tags& tags = _songs[member.first];
    json_fields::read(fields, "title", tags.title);
    json_fields::read(fields, "artist", tags.artist);
    json_fields::read(fields, "album", tags.album);
    json_fields::read(fields, "genre", tags.genre);
  }
}

void get_tags_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  picojson::object songs;
  for (const auto& song : _songs) {
    picojson::object fields;
    json_fields::write(fields, "title", song.second.title);
    json_fields::write(fields, "artist", song.second.artist);
    json_fields::write(fields, "album", song.second.album);
    json_fields::write(fields, "genre", song.second.genre);
    // The fields are moved into place once complete; the object must not be used afterwards.
    songs[song.first] = picojson::value(std::move(fields));
  }
  json_fields::write(result, "songs", songs);
}

}  // namespace core2
