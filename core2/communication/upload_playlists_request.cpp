/*
 * Sends playlists, each a name with its songs, through "upload_playlists" and reads the service's
 * answer from "uploadedPlaylists". The request carries the records and the response the result,
 * each adding its own key to what its base class handles. The request is created with retry
 * switched off.
 */
#include "communication/upload_playlists_request.h"

#include "communication/json_fields.h"

namespace core2 {

void upload_playlist_json_t::from_json(const picojson::object& o) {
  json_fields::read(o, "name", name);
  json_fields::read(o, "songs", songs);
}

void upload_playlist_json_t::to_json(picojson::object& o) const {
  // Both keys are written even when empty, so a playlist without songs still goes out with its
  // name and a "songs" key.
  json_fields::write(o, "name", name);
  json_fields::write(o, "songs", songs);
}

upload_playlists_request::upload_playlists_request(const handler& completion,
                                                   const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("upload_playlists");
}

void upload_playlists_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  // Each element is converted by upload_playlist_json_t, so a new playlist field has to be added
  // to both of its methods.
  json_fields::read_records(params, "playlists", _playlists);
}

void upload_playlists_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write_records(params, "playlists", _playlists);
}

upload_playlists_response::upload_playlists_response() { set_id(type_id); }

void upload_playlists_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "uploadedPlaylists", _uploaded_playlists);
}

void upload_playlists_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "uploadedPlaylists", _uploaded_playlists);
}

}  // namespace core2
