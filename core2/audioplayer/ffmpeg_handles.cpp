/*
 * Silences FFmpeg's log and starts its network layer once per process.
 */
#include "audioplayer/ffmpeg_handles.h"

#include <mutex>

namespace core2 {

void init_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
  });
}

}  // namespace core2
