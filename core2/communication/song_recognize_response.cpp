/*
 * Reads and writes the result of a song recognition: the id of the uploaded song beside a nested
 * "song" object with the recognized tags.
 */
#include "communication/song_recognize_response.h"

#include "communication/json_fields.h"

namespace core2 {
song_recognize_response::song_recognize_response() { set_id(type_id); }

void song_recognize_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "uploadedSongId", _uploaded_song_id);
  picojson::object song;
  // The tags sit one level down, so the nested object is taken out first and the five reads below
  // go to it, not to result.
  json_fields::read(result, "song", song);
  json_fields::read(song, "title", _song.title);
  json_fields::read(song, "artist", _song.artist);
  json_fields::read(song, "album", _song.album);
  json_fields::read(song, "genre", _song.genre);
  json_fields::read(song, "songId", _song.song_id);
}

void song_recognize_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  picojson::object song;
  json_fields::write_if_set(song, "artist", _song.artist);
  json_fields::write_if_set(song, "title", _song.title);
  json_fields::write_if_set(song, "album", _song.album);
  json_fields::write_if_set(song, "genre", _song.genre);
  json_fields::write_if_set(song, "songId", _song.song_id);
  // Stored only after its tags are filled in, and stored even when none was set: a title "A" alone
  // gives "song" with one key, no tags give an empty object.
  json_fields::write(result, "song", song);
  json_fields::write_if_set(result, "uploadedSongId", _uploaded_song_id);
}

}  // namespace core2
