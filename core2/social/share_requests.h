// Shares of a song to twitter and facebook through the social endpoint
// (social_request.h): social method "share", params "socialMsg" and
// "songs", one entry whose "album", "artist", "title" and "songId" are
// each written only when not empty. Priority 10, not retried.
//
//   core2::twitter_request (type id 21)   core2::twitter_response
//   core2::facebook_request (type id 22)  core2::facebook_response
//
// Threads: as every request and response (json_rpc/json_request_base.h).
#ifndef HARMOVANTA_CORE2_SOCIAL_SHARE_REQUESTS_H_
#define HARMOVANTA_CORE2_SOCIAL_SHARE_REQUESTS_H_

#include <string>
#include <vector>

#include "social/social_request.h"

namespace core2 {

struct share_song_json_t {
  std::string album;
  std::string artist;
  std::string title;
  std::string song_id;

  void from_json(const picojson::object& o);
  void to_json(picojson::object& o) const;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class twitter_facebook_request : public social_request {
 public:
  static constexpr int default_priority = 10;

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::vector<share_song_json_t>& songs() { return _songs; }
  const std::vector<share_song_json_t>& songs() const { return _songs; }

 protected:
  twitter_facebook_request(const handler& completion, const handler& reassign, int type,
                           std::string network);

 private:
  std::vector<share_song_json_t> _songs;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class twitter_request : public twitter_facebook_request {
 public:
  static constexpr int type_id = 21;
  twitter_request(const handler& completion, const handler& reassign);
};

class facebook_request : public twitter_facebook_request {
 public:
  static constexpr int type_id = 22;
  facebook_request(const handler& completion, const handler& reassign);
};

class twitter_facebook_response : public social_response {
 protected:
  explicit twitter_facebook_response(int type) : social_response(type) {}
};

class twitter_response : public twitter_facebook_response {
 public:
  static constexpr int type_id = twitter_request::type_id;
  twitter_response() : twitter_facebook_response(type_id) {}
};

class facebook_response : public twitter_facebook_response {
 public:
  static constexpr int type_id = facebook_request::type_id;
  facebook_response() : twitter_facebook_response(type_id) {}
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_SHARE_REQUESTS_H_
