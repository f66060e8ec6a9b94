/*
 * Reads and writes the answer to a song recognition through one describe template, so both
 * directions use the same keys. Unset texts are left out when writing, and the base class handles
 * its members before this class does.
 */
#include "web_lookups/song_recognize_response.h"

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {
song_recognize_response::song_recognize_response() { set_id(type_id); }

template <typename Self, typename V>
void song_recognize_response::describe(Self& self, V&& v) {
  v.field_if_set("uploadedSongId", self._uploaded_song_id);
  // The lambda reaches the tags through self, which is const when writing and mutable when
  // reading, so one body serves both.
  v.object("song", [&self](auto&& song) {
    song.field_if_set("title", self._song.title);
    song.field_if_set("artist", self._song.artist);
    song.field_if_set("album", self._song.album);
    song.field_if_set("genre", self._song.genre);
    song.field_if_set("songId", self._song.song_id);
  });
}

void song_recognize_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void song_recognize_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

bool song_recognize_response::ids_well_formed() const {
  // Either id may be empty, as in an answer that names no song.
  return json_response::ids_well_formed() && is_service_id_or_empty(_uploaded_song_id) &&
         is_service_id_or_empty(_song.song_id);
}

}  // namespace core2
