// Helpers of the renderer tests: WAV files of known samples, the device
// seam that refuses a rate or has two channels, and a listener that counts.
#ifndef HARMOVANTA_CORE2_AUDIO_RENDERER_TESTS_RENDERER_TEST_AUDIO_H_
#define HARMOVANTA_CORE2_AUDIO_RENDERER_TESTS_RENDERER_TEST_AUDIO_H_

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audioplayer/testing/counting_sink.h"
#include "audioplayer/testing/device_seam.h"
#include "audioplayer/testing/pcm_wav.h"
#include "audioplayer/tests/test_threads.h"

namespace core2 {
namespace testing {

// Stereo samples in which no frame is silent and every frame differs from
// its neighbours: a gap or a repeat shows.
inline std::vector<std::int16_t> numbered_stereo(std::size_t frames) {
  std::vector<std::int16_t> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(1 + i % 30000);
    s[2 * i + 1] = static_cast<std::int16_t>(-1 - static_cast<int>(i / 30000));
  }
  return s;
}

// The samples without any all-silent frame.
inline std::vector<std::int16_t> without_silent_frames(const std::vector<std::int16_t>& s,
                                                       int channels) {
  std::vector<std::int16_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i + channels <= s.size(); i += channels) {
    bool silent = true;
    for (int c = 0; c < channels; ++c) silent = silent && s[i + c] == 0;
    if (!silent) out.insert(out.end(), s.begin() + i, s.begin() + i + channels);
  }
  return out;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIO_RENDERER_TESTS_RENDERER_TEST_AUDIO_H_
