/*
 * Reduces interleaved 16-bit audio from two or six channels to fewer by pulling input into a local
 * buffer and downmixing it into the caller's. init picks one routine, and process loops until the
 * caller's buffer has no room for another frame or the input ends. Bytes of an incomplete input
 * frame wait in carry_ for the next read.
 */
#include "audioplayer/audio_mux_filter.h"

#include <algorithm>
#include <cstring>

namespace core2 {
namespace {

// Divisible by both input frame sizes: 6144 stereo frames of 4 bytes or 2048 six-channel frames of
// 12.
constexpr int kMaxInputBytes = 24576;

}  // namespace

AudioMuxFilter::~AudioMuxFilter() { close(); }

bool AudioMuxFilter::init(int rate, int input_channels, int output_channels,
                          std::uint64_t channel_mask) {
  routine chosen = routine::none;
  if (input_channels == 2 && output_channels == 1) chosen = routine::stereo_to_mono;
  if (input_channels == 6 && output_channels == 2) chosen = routine::six_to_stereo;
  if (input_channels == 6 && output_channels == 1) chosen = routine::six_to_mono;
  // Other channel pairs are refused before any member changes or a pin is added.
  if (chosen == routine::none) return false;
  routine_ = chosen;
  input_channels_ = input_channels;
  output_channels_ = output_channels;
  layout_ = six_channel_layout_from_mask(channel_mask);
  input_.assign(kMaxInputBytes / 2, 0);
  carry_ = 0;
  add_input_pin(pin_format::pcm(rate, input_channels));
  add_output_pin(pin_format::pcm(rate, output_channels));
  return true;
}

std::size_t AudioMuxFilter::process(void* out_buffer, std::size_t requested) {
  auto* buffer = static_cast<std::uint8_t*>(out_buffer);
  // The cap keeps the size within int for the arithmetic below.
  const int bytes = static_cast<int>(std::min<std::size_t>(requested, 1 << 30));
  if (routine_ == routine::none) return 0;
  const int in_frame = 2 * input_channels_;
  const int out_frame = 2 * output_channels_;
  // Whole input frames that fit the local buffer.
  const int max_in = kMaxInputBytes / in_frame * in_frame;
  int written = 0;
  while (bytes - written >= out_frame) {
    // For 4096 bytes of stereo output from six channels this asks for 1024 frames, or 12288 bytes,
    // less what is carried over. The carry is shorter than a frame, so the request stays positive.
    const int wanted = std::min((bytes - written) / out_frame * in_frame, max_in) - carry_;
    auto* in = reinterpret_cast<std::uint8_t*>(input_.data());
    const int got = static_cast<int>(input_pin(0)->read(in + carry_, wanted));
    if (got <= 0) break;
    const int total = carry_ + got;
    const int frames = total / in_frame;
    // With 12-byte frames, a total of 100 bytes gives 8 frames and carries 4 bytes.
    carry_ = total - frames * in_frame;
    auto* out = reinterpret_cast<std::int16_t*>(buffer + written);
    switch (routine_) {
      case routine::stereo_to_mono:
        downmix_stereo_to_mono(input_.data(), frames, out);
        break;
      case routine::six_to_stereo:
        downmix_six_to_stereo(input_.data(), frames, layout_, out);
        break;
      case routine::six_to_mono:
        downmix_six_to_mono(input_.data(), frames, layout_, out);
        break;
      case routine::none:
        break;
    }
    written += frames * out_frame;
    // The leftover must move to the front, where the next read appends to it. If the read
    // completed no frame, source and destination are the same, which memmove allows.
    std::memmove(in, in + frames * in_frame, carry_);
  }
  return static_cast<std::size_t>(written);
}

void AudioMuxFilter::close() {
  // With no routine set, process returns 0 before it reaches for the input pin removed below.
  routine_ = routine::none;
  carry_ = 0;
  remove_pins();
}

}  // namespace core2
