/*
 * Opens a media file in two bounded steps, the container's head and then the stream information.
 * Both share one deadline, but each sets its own byte limit. Success lifts the limits; every
 * failure after the input is open falls through to one cleanup at the end.
 */
#include "audioplayer/bounded_media_open.h"

#include <string>

#include "utils/log.h"

namespace core2 {

bool open_bounded_media(fileutf_input& input, const std::string& url, format_context_ptr& context) {
  context.reset();
  if (!input.open(url)) return false;
  const fileutf_input::clock::time_point deadline = input.now() + kMaxOpenTime;
  const char* cut_in = nullptr;
  {
    av_options options;
    options.set("probesize", std::to_string(kProbeSizeBytes).c_str());
    options.set("analyzeduration", std::to_string(kAnalyzeDurationMicroseconds).c_str());
    input.limit_reads(kMaxOpenHeadBytes, deadline);
    AVFormatContext* raw = nullptr;
    const int opened = input.open_format(&raw, fileutf_path(url), options.get());
    context.reset(raw);
    // Checked before FFmpeg's result, so an open that succeeded on a cut-short read is still
    // refused.
    if (input.cut() || input.past_deadline()) {
      cut_in = "its head";
    } else if (opened >= 0) {
      // The deadline is not renewed: a head that took 7 s leaves 3 s here.
      input.limit_reads(kMaxStreamInfoBytes, deadline);
      const int found = ffmpeg().avformat_find_stream_info(context.get(), nullptr);
      if (input.cut() || input.past_deadline()) {
        cut_in = "its stream information";
      } else if (found >= 0) {
        input.limit_reads(-1);
        return true;
      }
    }
  }
  if (cut_in != nullptr) {
    write_error_log("open_bounded_media: reading %s of %s was cut short after %lld bytes", cut_in,
                    fileutf_path(url).c_str(), static_cast<long long>(input.bytes_read()));
  }
  context.reset();  // before the input it reads from
  input.close();
  return false;
}

}  // namespace core2
