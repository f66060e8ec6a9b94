/*
 * Converts the playlists request and its reply between objects and JSON. The playlist entry, the
 * params and the result each pair keys with members in one describe template, run with a reader to
 * fill the object and with a writer to fill the JSON. The overrides let their base class handle
 * its part first and then add their own key.
 */
#include "uploads/upload_playlists_request.h"

#include "web_client/json_fields.h"

namespace core2 {

template <typename Self, typename V>
void upload_playlist_json_t::describe(Self& self, V&& v) {
  v.field("name", self.name);
  v.field("songs", self.songs);
}

void upload_playlist_json_t::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void upload_playlist_json_t::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

// The last base argument is false because this request is not retried; upload_songs_request passes
// true.
upload_playlists_request::upload_playlists_request(const handler& completion,
                                                   const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  // register_upload_replies uses the same text to register upload_playlists_response, so the two
  // have to change together.
  set_method("upload_playlists");
}

template <typename Self, typename V>
void upload_playlists_request::describe(Self& self, V&& v) {
  v.records("playlists", self._playlists);
}

void upload_playlists_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void upload_playlists_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// The id is the request's own type_id, 4, so request and reply cannot drift apart.
upload_playlists_response::upload_playlists_response() { set_id(type_id); }

template <typename Self, typename V>
void upload_playlists_response::describe(Self& self, V&& v) {
  v.field("uploadedPlaylists", self._uploaded_playlists);
}

void upload_playlists_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void upload_playlists_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

}  // namespace core2
