// core2::lastfm_request (type id 24): a scrobble or a now-playing notice to
// last.fm through the social endpoint (social_request.h): social method
// "share", network "lastfm", params "socialMsg" and "songs", one entry
// with "album" (when not empty), "artist", "title", "action" (always),
// "startTimestamp" and "length" (seconds) and "love". Priority 10, not
// retried.
//
// It carries the scrobble id of the queued scrobble it sends, and hands it
// on with the outcome: in core2::lastfm_response, or in core2::lastfm_error
// for an error reply. A failed transfer (or a reply that is no usable
// reply, such as one without "id") reaches the completion as a
// lastfm_error of code 999999, never as (null, null).
//
// Threads: as every request and response (json_rpc/json_request_base.h).
#ifndef HARMOVANTA_CORE2_SOCIAL_LASTFM_REQUEST_H_
#define HARMOVANTA_CORE2_SOCIAL_LASTFM_REQUEST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "social/social_request.h"
#include "web_client/json_error.h"

namespace core2 {

struct lastfm_song_json_t {
  std::string album;
  std::string artist;
  std::string title;
  std::string action;                // "scrobble" or "now_playing"
  std::int64_t start_timestamp = 0;  // seconds since 1970
  int length = 0;
  bool love = false;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class lastfm_request : public social_request {
 public:
  static constexpr int type_id = 24;
  static constexpr int default_priority = 10;
  // The code of the error a failed transfer is reported with.
  static constexpr int transfer_failed = 999999;

  lastfm_request(const handler& completion, const handler& reassign, std::uint32_t scrobble_id);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::uint32_t scrobble_id() const { return _scrobble_id; }
  std::vector<lastfm_song_json_t>& songs() { return _songs; }
  const std::vector<lastfm_song_json_t>& songs() const { return _songs; }

 protected:
  const char* missing_user_line() const override;
  std::unique_ptr<json_error> make_error() const override;
  void fail() override;
  void complete(json_response* response, json_error* error, bool& keep) override;

 private:
  std::uint32_t _scrobble_id;
  std::vector<lastfm_song_json_t> _songs;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class lastfm_response : public social_response {
 public:
  static constexpr int type_id = lastfm_request::type_id;
  lastfm_response() : social_response(type_id) {}

  std::uint32_t scrobble_id() const { return _scrobble_id; }
  void set_scrobble_id(std::uint32_t id) { _scrobble_id = id; }

 private:
  std::uint32_t _scrobble_id = 0;
};

class lastfm_error : public json_error {
 public:
  explicit lastfm_error(std::uint32_t scrobble_id) : _scrobble_id(scrobble_id) {}

  std::uint32_t scrobble_id() const { return _scrobble_id; }

 private:
  std::uint32_t _scrobble_id;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_LASTFM_REQUEST_H_
