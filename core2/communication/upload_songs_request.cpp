/*
 * Turns song tags into the params of "upload_songs" and back. Each song is one record under
 * "songs", and the request adds that list to what json_request reads and writes. Unlike the
 * listens and playlists uploads, it is created with retry switched on.
 */
#include "communication/upload_songs_request.h"

#include "communication/json_fields.h"

namespace core2 {
void upload_song_json_t::from_json(const picojson::object& o) {
  json_fields::read(o, "localId", localId);
  json_fields::read(o, "title", title);
  json_fields::read(o, "artist", artist);
  json_fields::read(o, "composer", composer);
  json_fields::read(o, "album", album);
  json_fields::read(o, "genre", genre);
  json_fields::read(o, "duration", duration);
  json_fields::read(o, "track", track);
  json_fields::read(o, "trackCount", trackCount);
  json_fields::read(o, "discCount", discCount);
  json_fields::read(o, "copyright", copyright);
}

void upload_song_json_t::to_json(picojson::object& o) const {
  // These three keys are present even when the text is empty, so a song without tags still carries
  // its localId, title and artist.
  json_fields::write(o, "localId", localId);
  json_fields::write(o, "title", title);
  json_fields::write(o, "artist", artist);
  json_fields::write_if_set(o, "composer", composer);
  json_fields::write_if_set(o, "album", album);
  json_fields::write_if_set(o, "genre", genre);
  // A zero number is left out: track 5 with discCount 0 writes "track" and no "discCount". A new
  // record starts with 0 in these fields, so zero stands for not known and cannot be sent as a
  // value.
  json_fields::write_if_set(o, "duration", duration);
  json_fields::write_if_set(o, "track", track);
  json_fields::write_if_set(o, "trackCount", trackCount);
  json_fields::write_if_set(o, "discCount", discCount);
  json_fields::write_if_set(o, "copyright", copyright);
}

upload_songs_request::upload_songs_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("upload_songs");
}

void upload_songs_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read_records(params, "songs", _songs);
}

void upload_songs_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  // The records go out in the order of songs(), under the same key that params_from_json reads.
  json_fields::write_records(params, "songs", _songs);
}

}  // namespace core2
