// core2::social_sharing: tells the user's social networks what they play,
// through the web service's social endpoint (social_request.h). Each share
// is sent only when the user enabled its network (settings
// is_lastfm_sharing_enabled, is_twitter_sharing_enabled,
// is_facebook_sharing_enabled); a disabled network is silent: nothing is
// posted and nothing is signalled.
//
// Every outcome is told once through the sharing signal:
//   (result, network, error code, message, url, scrobble id)
// result 0 with the response's code for a response; the error's code for an
// error reply; -6 "Internal Error" when no reply arrived. A last.fm error
// reply (other than a failed transfer) switches last.fm sharing off. A
// last.fm outcome always carries the share's scrobble id (0 for a share
// that is not queued), also when the reply was of another kind.
//
// Threads: every member may be called from any thread. Shares only build
// and post a request; the signal's slots run on the communication workers.
#ifndef HARMOVANTA_CORE2_SOCIAL_SOCIAL_SHARING_H_
#define HARMOVANTA_CORE2_SOCIAL_SOCIAL_SHARING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/signals2/signal.hpp>

namespace core2 {

class json_error;
class json_response;

enum social_network_type { lastfm = 1, twitter = 2, facebook = 3, foursquare = 4 };
using social_error_code = int;

class social_sharing {
 public:
  static constexpr int internal_error = -6;

  using signal_type = boost::signals2::signal<void(int result, social_network_type network,
                                                   social_error_code code, std::string& message,
                                                   std::string& url, std::size_t scrobble_id)>;

  static social_sharing& instance();

  social_sharing() = default;
  social_sharing(const social_sharing&) = delete;
  social_sharing& operator=(const social_sharing&) = delete;

  // `action_type`: 1 "scrobble", 2 "now_playing"; `start_time` in seconds
  // since 1970, `length` in ms. True when the share was posted (last.fm
  // sharing on): only then does an outcome follow.
  bool share_lastfm(const std::string& message, const std::string& album, const std::string& artist,
                    const std::string& title, int action_type, std::int64_t start_time,
                    std::int64_t length, bool love, bool mobile, std::uint32_t scrobble_id = 0);
  void share_twitter(const std::string& message, const std::string& album,
                     const std::string& artist, const std::string& title,
                     const std::string& song_id, bool mobile);
  void share_facebook(const std::string& message, const std::string& album,
                      const std::string& artist, const std::string& title,
                      const std::string& song_id, bool mobile);
  // `network` 1 to 4; any other value does nothing.
  void get_credentials(int network, bool mobile);
  // Nothing is sent to foursquare.
  void share_foursquare();
  // Stops the scrobble queue, then disconnects every slot.
  void shutdown();

  signal_type& signal() { return _signal; }

  // Last.fm shares posted since the start.
  int lastfm_notices() const { return _lastfm_notices.load(); }

 private:
  void share(social_network_type network, const std::string& message, const std::string& album,
             const std::string& artist, const std::string& title, const std::string& song_id,
             bool mobile);
  void comm_callback(social_network_type network, json_response* response, json_error* error);
  void comm_get_credentials_callback(social_network_type network, json_response* response,
                                     json_error* error);
  void lastfm_callback(std::uint32_t scrobble_id, json_response* response, json_error* error);
  void report(const char* name, social_network_type network, json_response* response,
              json_error* error);

  signal_type _signal;
  std::atomic<int> _lastfm_notices{0};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_SOCIAL_SHARING_H_
