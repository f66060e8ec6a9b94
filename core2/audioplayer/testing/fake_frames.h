// core2::testing::write_fake_frames: a file of fake MPEG audio frames: the
// four bytes FF FB 90 64 (a valid MPEG-1 layer III header, 128 kbit/s at
// 44.1 kHz, announcing a frame of 417 bytes) over and over, after an
// optional head (a real song). FFmpeg opens such a file as MP3 and finds a
// frame every four bytes, none of which decodes. For tests only.
//
//   testing::write_fake_frames(dir.file("fake.mp3"), 256 << 20);
//
// Threads: any.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_FAKE_FRAMES_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_FAKE_FRAMES_H_

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace core2 {
namespace testing {

// Writes `head`, then `bytes` bytes of fake frames, at `path`; false when
// the file cannot be written.
inline bool write_fake_frames(const std::string& path, std::int64_t bytes,
                              const std::string& head = std::string()) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  std::string chunk;
  for (int i = 0; i < (1 << 20); ++i) chunk += "\xff\xfb\x90\x64";
  for (std::int64_t left = bytes; left > 0 && out; left -= static_cast<std::int64_t>(chunk.size()))
    out.write(chunk.data(), std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_FAKE_FRAMES_H_
