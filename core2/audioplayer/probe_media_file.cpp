/*
 * Opens the file through a bounded input, copies what the format context says into the caller's
 * result, and releases the context before the input.
 */
#include "audioplayer/probe_media_file.h"

#include "audioplayer/bounded_media_open.h"
#include "audioplayer/ffmpeg_handles.h"
#include "audioplayer/fileutf_input.h"

namespace core2 {

bool probe_media_file(media_probe_result& result, const std::string& path, bool want_tags) {
  fileutf_input input;
  bool found = false;
  {
    format_context_ptr context;
    if (open_bounded_media(input, path, context)) {
      found = true;
      result.format_name = context->iformat->name != nullptr ? context->iformat->name : "";
      // AV_TIME_BASE is 1000000, so a duration of 2500000 becomes 2.5 seconds.
      result.duration = context->duration == AV_NOPTS_VALUE
                            ? -1.0
                            : static_cast<double>(context->duration) / AV_TIME_BASE;
      if (want_tags) {
        // Without want_tags, tags left in result by an earlier call stay.
        result.tags.clear();
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = ffmpeg().av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) !=
               nullptr) {
          // Counts the distinct keys kept, so overlong values and repeated keys use up none of the
          // limit.
          if (result.tags.size() >= kMaxProbeTags) break;
          std::string value(tag->value);
          if (value.size() > kMaxProbeTagValue) continue;
          result.tags[tag->key] = std::move(value);
        }
      }
    }
  }  // the format context goes before the input it reads from
  result.bytes_read = input.bytes_read();
  return found;
}

}  // namespace core2
