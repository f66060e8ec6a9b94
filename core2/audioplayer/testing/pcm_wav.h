// core2::testing::write_pcm_wav: a 16-bit PCM WAV file of given samples,
// for the audio tests.
//
//   testing::write_pcm_wav(dir.file("a.wav"), 44100, 2, samples);
//
// For tests only. Threads: any.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_PCM_WAV_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_PCM_WAV_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace core2 {
namespace testing {

inline void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Writes a 16-bit PCM WAV file of interleaved `samples`; with a non-empty
// `title` it carries a LIST/INFO chunk naming it.
inline void write_pcm_wav(const std::string& path, int rate, int channels,
                          const std::vector<std::int16_t>& samples, const std::string& title = "") {
  std::string info;
  if (!title.empty()) {
    std::string inam = title;
    inam.push_back('\0');
    if (inam.size() % 2) inam.push_back('\0');
    info = "INFO";
    info += "INAM";
    put_le(info, static_cast<std::uint32_t>(inam.size()), 4);
    info += inam;
  }
  std::string out = "RIFF";
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const std::uint32_t list_bytes = info.empty() ? 0 : 8 + static_cast<std::uint32_t>(info.size());
  put_le(out, 4 + 24 + list_bytes + 8 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, rate * channels * 2, 4);
  put_le(out, channels * 2, 2);
  put_le(out, 16, 2);
  if (!info.empty()) {
    out += "LIST";
    put_le(out, static_cast<std::uint32_t>(info.size()), 4);
    out += info;
  }
  out += "data";
  put_le(out, data_bytes, 4);
  out.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
  std::ofstream(path, std::ios::binary) << out;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_PCM_WAV_H_
