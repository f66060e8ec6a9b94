// RAII owners of the FFmpeg handles the audio code uses. FFmpeg itself is
// reached through ffmpeg() (audioplayer/ffmpeg_library.h), which loads it
// on first use.
//
// Threads: an owner is used by one thread at a time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_HANDLES_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_HANDLES_H_

#include <memory>

#include "audioplayer/ffmpeg_library.h"

namespace core2 {

struct format_context_deleter {
  void operator()(AVFormatContext* c) const { ffmpeg().avformat_close_input(&c); }
};
struct codec_context_deleter {
  void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct packet_deleter {
  void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct frame_deleter {
  void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};

using format_context_ptr = std::unique_ptr<AVFormatContext, format_context_deleter>;
using codec_context_ptr = std::unique_ptr<AVCodecContext, codec_context_deleter>;
using packet_ptr = std::unique_ptr<AVPacket, packet_deleter>;
using frame_ptr = std::unique_ptr<AVFrame, frame_deleter>;

// Options handed to an FFmpeg open call, freed with the owner (what FFmpeg
// did not consume is left in it).
class av_options {
 public:
  av_options() = default;
  ~av_options() {
    if (_dict != nullptr) ffmpeg().av_dict_free(&_dict);
  }
  av_options(const av_options&) = delete;
  av_options& operator=(const av_options&) = delete;
  void set(const char* key, const char* value) { ffmpeg().av_dict_set(&_dict, key, value, 0); }
  AVDictionary** get() { return &_dict; }

 private:
  AVDictionary* _dict = nullptr;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FFMPEG_HANDLES_H_
