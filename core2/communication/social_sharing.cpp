/*
 * Counts and logs last.fm notices through one process-wide object, provided the user's sharing
 * setting is on.
 */
#include "communication/social_sharing.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"

namespace core2 {

social_sharing& social_sharing::instance() {
  // Built on the first call; C++ guarantees a single construction even when several threads arrive
  // at once.
  static social_sharing sharing;
  return sharing;
}

void social_sharing::share_lastfm(const std::string& message, const std::string& album,
                                  const std::string& artist, const std::string& title, int type,
                                  std::int64_t start_time, std::int64_t duration, bool flag1,
                                  bool flag2) {
  (void)message;
  (void)album;
  (void)flag1;
  (void)flag2;
  // Checked before the counter, so lastfm_notices() leaves out songs played while sharing is off.
  if (!settings_store::instance().get_bool(settings_keys::is_lastfm_sharing_enabled)) return;
  ++_lastfm_notices;
  write_log("social_sharing::share_lastfm: %s: %s - %s, start = %lli, duration = %lli",
            type == 2 ? "now_playing" : "scrobble", artist.c_str(), title.c_str(),
            static_cast<long long>(start_time), static_cast<long long>(duration));
}

}  // namespace core2
