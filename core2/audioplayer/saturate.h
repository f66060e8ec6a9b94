// saturate16: the one clip of a wider sample value to signed 16 bits, used by
// every filter that computes samples (mux, volume, resampler, effects).
//
// Pure function; usable from any thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_SATURATE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_SATURATE_H_

#include <cstdint>

namespace core2 {

// The value clipped to [-32768, 32767].
inline std::int16_t saturate16(int v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<std::int16_t>(v);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_SATURATE_H_
