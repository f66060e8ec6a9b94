/*
 * Turns a last.fm share into JSON params and back, and ties each outcome to the scrobble id given
 * at construction. The base class handles the shared params, then describe adds the message and
 * songs. A response is stamped with the id in complete, while an error gets it on creation.
 */
#include "social/lastfm_request.h"

#include "web_client/json_fields.h"

namespace core2 {

// Only "album" may be absent from the output; the other keys are written even when empty, zero or
// false.
template <typename Self, typename V>
void lastfm_song_json_t::describe(Self& self, V&& v) {
  v.field_if_set("album", self.album);
  v.field("artist", self.artist);
  v.field("title", self.title);
  v.field("action", self.action);
  v.field("startTimestamp", self.start_timestamp);
  v.field("length", self.length);
  v.field("love", self.love);
}

void lastfm_song_json_t::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void lastfm_song_json_t::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

lastfm_request::lastfm_request(const handler& completion, const handler& reassign,
                               std::uint32_t scrobble_id)
    : social_request(completion, reassign, type_id, default_priority, "share", "lastfm"),
      _scrobble_id(scrobble_id) {}

template <typename Self, typename V>
void lastfm_request::describe(Self& self, V&& v) {
  // social_request reads the message back (read_only there).
  v.write_only("socialMsg", self.social_msg());
  v.records("songs", self._songs);
}

void lastfm_request::params_from_json(const picojson::object& params) {
  social_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void lastfm_request::params_to_json(picojson::object& params) const {
  social_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

const char* lastfm_request::missing_user_line() const {
  return "lastfm_request::process_request: user_id is empty: %s";
}

// The error object is created with the id already in it, so complete has nothing to stamp on the
// error path.
std::unique_ptr<json_error> lastfm_request::make_error() const {
  return std::make_unique<lastfm_error>(_scrobble_id);
}

// The error lives on the stack, so its pointer is good only until complete returns. The value left
// in `keep` is dropped.
void lastfm_request::fail() {
  lastfm_error error(_scrobble_id);
  error.set_code(transfer_failed);
  bool keep = true;
  complete(nullptr, &error, keep);
}

void lastfm_request::complete(json_response* response, json_error* error, bool& keep) {
  // The cast gives null for a null response, as passed by fail, and the stamp is skipped. It must
  // come before the base call, which is handed the same response.
  if (auto* r = dynamic_cast<lastfm_response*>(response)) r->set_scrobble_id(_scrobble_id);
  social_request::complete(response, error, keep);
}

}  // namespace core2
