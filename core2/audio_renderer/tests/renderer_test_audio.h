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
#include "audioplayer/tests/test_threads.h"

namespace core2 {
namespace testing {

inline void put_le32(std::string& out, std::uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A 16-bit PCM WAV file holding exactly `samples`.
inline void write_pcm_wav(const std::string& path, int rate, int channels,
                          const std::vector<std::int16_t>& samples) {
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  put_le32(out, 36 + data);
  out += "WAVEfmt ";
  put_le32(out, 16);
  put_le32(out, 1, 2);
  put_le32(out, channels, 2);
  put_le32(out, rate);
  put_le32(out, rate * channels * 2);
  put_le32(out, channels * 2, 2);
  put_le32(out, 16, 2);
  out += "data";
  put_le32(out, data);
  out.append(reinterpret_cast<const char*>(samples.data()), data);
  std::ofstream(path, std::ios::binary) << out;
}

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
