// core2::social_sharing: tells the user's social networks what they play.
// share_lastfm sends one song to last.fm ("scrobble" or "now_playing") when
// the user enabled last.fm sharing (setting is_lastfm_sharing_enabled).
//
// So far a notice is counted and logged; the last.fm request that carries
// it comes with the social requests.
//
// Threads: every member may be called from any thread.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_SOCIAL_SHARING_H_
#define HARMOVANTA_CORE2_COMMUNICATION_SOCIAL_SHARING_H_

#include <atomic>
#include <cstdint>
#include <string>

namespace core2 {

class social_sharing {
 public:
  static social_sharing& instance();

  social_sharing() = default;
  social_sharing(const social_sharing&) = delete;
  social_sharing& operator=(const social_sharing&) = delete;

  // `type`: 1 "scrobble", 2 "now_playing"; `start_time` in seconds since
  // 1970, `duration` in ms. Nothing without the sharing setting.
  void share_lastfm(const std::string& message, const std::string& album, const std::string& artist,
                    const std::string& title, int type, std::int64_t start_time,
                    std::int64_t duration, bool flag1, bool flag2);

  // Notices passed on since the start.
  int lastfm_notices() const { return _lastfm_notices.load(); }

 private:
  std::atomic<int> _lastfm_notices{0};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_SOCIAL_SHARING_H_
