/*
 * Builds the "song_recognize" request, which describes a piece of audio by song id, media type,
 * frequency and endianness. It is created with retry switched on.
 */
#include "communication/song_recognize_request.h"

#include "communication/json_fields.h"

namespace core2 {

song_recognize_request::song_recognize_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("song_recognize");
}

void song_recognize_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "songId", song_id);
  json_fields::read(params, "media_type", media_type);
  json_fields::read(params, "frequency", frequency);
  json_fields::read(params, "endian", endian);
}

void song_recognize_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  // Every field is optional, so a request with only a song id and a frequency set adds just those
  // two keys to what the base class wrote.
  json_fields::write_if_set(params, "songId", song_id);
  json_fields::write_if_set(params, "media_type", media_type);
  json_fields::write_if_set(params, "frequency", frequency);
  json_fields::write_if_set(params, "endian", endian);
  json_fields::write_if_set(params, "source", source);
}

}  // namespace core2
