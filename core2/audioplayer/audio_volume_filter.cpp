/*
 * Reads PCM from the input pin into the caller's buffer and scales it there, in place. The gain is
 * loaded after the read, so a change made while the read waits still applies to that buffer.
 */
#include "audioplayer/audio_volume_filter.h"

#include <algorithm>
#include <cstring>

#include "audioplayer/saturate.h"

namespace core2 {

AudioVolumeFilter::~AudioVolumeFilter() { close(); }

bool AudioVolumeFilter::init(int channels, int rate) {
  add_input_pin(pin_format::pcm(rate, channels));
  add_output_pin(pin_format::pcm(rate, channels));
  gain_.store(kUnity, std::memory_order_relaxed);
  return true;
}

void AudioVolumeFilter::set_gain(int gain) {
  gain_.store(std::max(0, std::min(kUnity, gain)), std::memory_order_relaxed);
}

std::size_t AudioVolumeFilter::process(void* out_buffer, std::size_t bytes) {
  auto* buffer = static_cast<std::uint8_t*>(out_buffer);
  const std::size_t got = input_pin(0)->read(buffer, bytes);
  const int gain = gain_.load(std::memory_order_relaxed);
  if (got == 0 || gain == kUnity) return got;
  for (std::size_t i = 0; i + 1 < got; i += 2) {
    std::int16_t x;
    std::memcpy(&x, buffer + i, 2);
    // Adding 128, half of 256, rounds to nearest: 3 at gain 128 gives 512 >> 8 = 2, not 1. The
    // product stays within 2^23, far inside an int.
    const std::int16_t y = saturate16((x * gain + 128) >> 8);
    std::memcpy(buffer + i, &y, 2);
  }
  return got;
}

void AudioVolumeFilter::close() { remove_pins(); }

}  // namespace core2
