#include "audioplayer/probe_media_file.h"

#include "audioplayer/ffmpeg_handles.h"
#include "audioplayer/fileutf_input.h"

namespace core2 {

bool probe_media_file(media_probe_result& result, const std::string& path, bool want_tags) {
  fileutf_input input;
  if (!input.open(path)) return false;
  bool found = false;
  {
    av_options options;
    AVFormatContext* raw = nullptr;
    if (input.open_format(&raw, fileutf_path(path), options.get()) < 0) return false;
    format_context_ptr context(raw);
    if (ffmpeg().avformat_find_stream_info(context.get(), nullptr) >= 0) {
      found = true;
      result.format_name = context->iformat->name != nullptr ? context->iformat->name : "";
      result.duration = context->duration == AV_NOPTS_VALUE
                            ? -1.0
                            : static_cast<double>(context->duration) / AV_TIME_BASE;
      if (want_tags) {
        result.tags.clear();
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = ffmpeg().av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) !=
               nullptr) {
          if (result.tags.size() >= kMaxProbeTags) break;
          std::string value(tag->value);
          if (value.size() > kMaxProbeTagValue) continue;
          result.tags[tag->key] = std::move(value);
        }
      }
    }
  }  // the format context goes before the input it reads from
  return found;
}

}  // namespace core2
