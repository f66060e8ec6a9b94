/*
 * Converts a last.fm share between its objects and JSON and ties its outcome to one scrobble. The
 * request adds a list of song records and the social message to what social_request reads and
 * writes. The scrobble id is not written into the params here; it stays in the request and is put
 * on the last.fm response or error instead, so that whoever receives the outcome can tell which
 * queued record it belongs to.
 */
#include "communication/social_requests/lastfm_request.h"

#include "communication/json_fields.h"

namespace core2 {

void lastfm_song_json_t::from_json(const picojson::object& o) {
  json_fields::read(o, "album", album);
  json_fields::read(o, "artist", artist);
  json_fields::read(o, "title", title);
  json_fields::read(o, "action", action);
  json_fields::read(o, "startTimestamp", start_timestamp);
  json_fields::read(o, "length", length);
  json_fields::read(o, "love", love);
}

void lastfm_song_json_t::to_json(picojson::object& o) const {
  // Album is the one optional key. The other six are written even when empty or zero, so a song
  // without an album still yields an object with six keys.
  json_fields::write_if_set(o, "album", album);
  json_fields::write(o, "artist", artist);
  json_fields::write(o, "title", title);
  json_fields::write(o, "action", action);
  json_fields::write(o, "startTimestamp", start_timestamp);
  json_fields::write(o, "length", length);
  json_fields::write(o, "love", love);
}

lastfm_request::lastfm_request(const handler& completion, const handler& reassign,
                               std::uint32_t scrobble_id)
    : social_request(completion, reassign, type_id, default_priority, "share", "lastfm"),
      _scrobble_id(scrobble_id) {}

void lastfm_request::params_from_json(const picojson::object& params) {
  social_request::params_from_json(params);
  json_fields::read_records(params, "songs", _songs);
}

void lastfm_request::params_to_json(picojson::object& params) const {
  social_request::params_to_json(params);
  // The message is held by the base class and reached through social_msg(); the songs are this
  // class's own.
  json_fields::write(params, "socialMsg", social_msg());
  json_fields::write_records(params, "songs", _songs);
}

const char* lastfm_request::missing_user_line() const {
  // The line is a printf format with one %s, so the code that logs it has to supply exactly one C
  // string.
  return "lastfm_request::process_request: user_id is empty: %s";
}

std::unique_ptr<json_error> lastfm_request::make_error() const {
  // The id goes in at construction, because complete() stamps only responses and passes errors on
  // as they are.
  return std::make_unique<lastfm_error>(_scrobble_id);
}

void lastfm_request::fail() {
  // Reports a transfer failure through the same complete() as a reply, with no response. The error
  // lives on the stack, so it is valid only until complete() returns, and the value left in keep
  // is dropped.
  lastfm_error error(_scrobble_id);
  error.set_code(transfer_failed);
  bool keep = true;
  complete(nullptr, &error, keep);
}

void lastfm_request::complete(json_response* response, json_error* error, bool& keep) {
  // The cast gives null for a missing response and for one of another kind, so both pass through
  // unstamped. The id is set before the base class runs, so whatever it does with the response
  // already sees it.
  if (auto* r = dynamic_cast<lastfm_response*>(response)) r->set_scrobble_id(_scrobble_id);
  social_request::complete(response, error, keep);
}

}  // namespace core2
