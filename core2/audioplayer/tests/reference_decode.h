// A plain FFmpeg decode loop: what FFmpeg itself makes of a file when it
// decodes the first audio stream to the end and drains the decoder. The
// tests compare the source filter with it, the benchmark times both.
// `each_frame`, when given, sees every decoded frame.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_REFERENCE_DECODE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_REFERENCE_DECODE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "audioplayer/ffmpeg_handles.h"

namespace core2 {
namespace testing {

struct reference_result {
  bool opened = false;
  int rate = 0;
  int channels = 0;
  std::int64_t frames = 0;    // sample frames decoded
  std::int64_t checksum = 0;  // sum of the first byte of every plane, so nothing is optimised away
};

inline reference_result reference_decode(
    const std::string& path,
    const std::function<void(const AVFrame&)>& each_frame = std::function<void(const AVFrame&)>()) {
  reference_result r;
  AVFormatContext* raw = nullptr;
  if (ffmpeg().avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return r;
  format_context_ptr context(raw);
  if (ffmpeg().avformat_find_stream_info(context.get(), nullptr) < 0) return r;
  const int index =
      ffmpeg().av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return r;
  const AVCodecParameters* par = context->streams[index]->codecpar;
  const AVCodec* decoder = ffmpeg().avcodec_find_decoder(par->codec_id);
  codec_context_ptr codec(ffmpeg().avcodec_alloc_context3(decoder));
  ffmpeg().avcodec_parameters_to_context(codec.get(), par);
  av_options options;
  if (par->ch_layout.nb_channels > 2) options.set("downmix", "stereo");
  if (ffmpeg().avcodec_open2(codec.get(), decoder, options.get()) < 0) return r;
  r.opened = true;
  r.rate = codec->sample_rate;
  r.channels = codec->ch_layout.nb_channels;
  packet_ptr packet(ffmpeg().av_packet_alloc());
  frame_ptr frame(ffmpeg().av_frame_alloc());
  auto receive = [&] {
    while (ffmpeg().avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      r.frames += frame->nb_samples;
      r.checksum += frame->extended_data[0][0];
      if (each_frame) each_frame(*frame);
      ffmpeg().av_frame_unref(frame.get());
    }
  };
  while (ffmpeg().av_read_frame(context.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      ffmpeg().avcodec_send_packet(codec.get(), packet.get());
      receive();
    }
    ffmpeg().av_packet_unref(packet.get());
  }
  ffmpeg().avcodec_send_packet(codec.get(), nullptr);
  receive();
  return r;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_REFERENCE_DECODE_H_
