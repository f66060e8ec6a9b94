// Helpers of the audioplayer tests: paths of the committed fixtures and
// small audio files written at test time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_TEST_AUDIO_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_TEST_AUDIO_H_

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audioplayer/testing/pcm_wav.h"

namespace core2 {
namespace testing {

// A file of tests/data (made by scripts/make-decode-fixtures).
inline std::string fixture(const std::string& name) {
  return std::string(AUDIOPLAYER_TEST_DATA) + "/" + name;
}

// A test name made of a fixture's name: its ASCII letters and digits.
inline std::string case_name(const std::string& file) {
  std::string name;
  for (char c : file) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(c);
    }
  }
  return name;
}

// Interleaved 16-bit samples of a tone, `frames` frames of `channels`.
inline std::vector<std::int16_t> tone_samples(int rate, int channels, std::size_t frames) {
  std::vector<std::int16_t> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      samples[i * channels + c] = static_cast<std::int16_t>(
          8000 * std::sin(2 * M_PI * (440.0 + 110 * c) * static_cast<double>(i) / rate));
    }
  }
  return samples;
}

// Writes a 16-bit PCM WAV file of `frames` frames of a tone; with a
// non-empty `title` it carries a LIST/INFO chunk naming it.
inline void write_wav(const std::string& path, int rate, int channels, std::size_t frames,
                      const std::string& title = "") {
  write_pcm_wav(path, rate, channels, tone_samples(rate, channels, frames), title);
}

// Writes a WAV file of interleaved 32-bit float samples (full scale +-1).
inline void write_float_wav(const std::string& path, int rate, int channels,
                            const std::vector<float>& samples) {
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::string out = "RIFF";
  put_le(out, 4 + 24 + 8 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 3, 2);  // IEEE float
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, rate * channels * 4, 4);
  put_le(out, channels * 4, 2);
  put_le(out, 32, 2);
  out += "data";
  put_le(out, data_bytes, 4);
  out.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
  std::ofstream(path, std::ios::binary) << out;
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_TEST_AUDIO_H_
