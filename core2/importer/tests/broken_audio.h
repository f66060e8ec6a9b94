// Test helpers: damaged and unusual audio files made at test time from the
// committed seeds (tag_fixture.h): an Ogg stream whose last page names a
// wrong granule position, MPEG streams of one bitrate without a Xing
// header, and zeros put into a file at a given place.
#ifndef HARMOVANTA_CORE2_IMPORTER_TESTS_BROKEN_AUDIO_H_
#define HARMOVANTA_CORE2_IMPORTER_TESTS_BROKEN_AUDIO_H_

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>

#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>

#include "importer/tests/tag_fixture.h"

namespace core2 {
namespace testing {

// Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, not
// reflected, starting at 0, over the page with its checksum field zero.
inline std::uint32_t ogg_page_crc(const std::string& page) {
  std::uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// Rewrites the granule position of the last page of the Ogg file at `path`
// (and that page's checksum, so that every reader takes the page): the
// position an encoder or a cut stream may leave wrong. False when the file
// holds no whole page.
inline bool set_last_ogg_granule(const std::string& path, std::int64_t granule) {
  std::string bytes = file_contents(path);
  const std::size_t last = bytes.rfind("OggS");
  if (last == std::string::npos || last + 27 > bytes.size()) return false;
  const std::size_t segments = static_cast<unsigned char>(bytes[last + 26]);
  if (last + 27 + segments > bytes.size()) return false;
  std::size_t length = 27 + segments;
  for (std::size_t i = 0; i < segments; ++i)
    length += static_cast<unsigned char>(bytes[last + 27 + i]);
  if (last + length > bytes.size()) return false;
  for (int i = 0; i < 8; ++i)
    bytes[last + 6 + i] =
        static_cast<char>((static_cast<std::uint64_t>(granule) >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) bytes[last + 22 + i] = 0;
  const std::uint32_t crc = ogg_page_crc(bytes.substr(last, length));
  for (int i = 0; i < 4; ++i) bytes[last + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// One audio frame of the MP3 seed (which begins with an Info frame and
// changes its bitrate): the first that follows the Info frame at the
// seed's lowest bitrate, 32 kbit/s (MPEG-2 layer III at 16 kHz: 144 bytes,
// 576 samples, never padded).
inline std::string seed_mpeg_frame() {
  TagLib::MPEG::File seed(seed_path("mp3").c_str(), false);
  const std::string bytes = file_contents(seed_path("mp3"));
  long at = seed.firstFrameOffset();
  bool info = true;  // the seed's first frame
  while (at >= 0 && static_cast<std::size_t>(at) < bytes.size()) {
    const TagLib::MPEG::Header frame(&seed, at, false);
    if (!frame.isValid() || frame.frameLength() <= 0) break;
    if (!info && frame.bitrate() == 32)
      return bytes.substr(static_cast<std::size_t>(at),
                          static_cast<std::size_t>(frame.frameLength()));
    info = false;
    at += frame.frameLength();
  }
  return std::string();
}

// The MP3 seed without its Info frame: frames of 32 and 40 kbit/s with no
// Xing header.
inline std::string seed_without_info_frame() {
  TagLib::MPEG::File seed(seed_path("mp3").c_str(), false);
  const long first = seed.firstFrameOffset();
  const TagLib::MPEG::Header info(&seed, first, false);
  if (first < 0 || !info.isValid()) return std::string();
  return file_contents(seed_path("mp3"))
      .substr(static_cast<std::size_t>(first + info.frameLength()));
}

// `count` copies of seed_mpeg_frame(): an MPEG stream of one bitrate with
// no Xing header, whose length TagLib estimates from its bytes. 84 frames
// play 3.024 s.
inline std::string mpeg_stream_of_one_bitrate(int count) {
  const std::string frame = seed_mpeg_frame();
  std::string stream;
  for (int i = 0; i < count; ++i) stream += frame;
  return stream;
}

// Where the audio of an MP3 file's bytes begins: after the ID3v2 tag it
// starts with, or 0.
inline std::size_t id3v2_end(const std::string& bytes) {
  if (bytes.compare(0, 3, "ID3") != 0 || bytes.size() < 10) return 0;
  return 10 + ((static_cast<std::size_t>(bytes[6] & 0x7f) << 21) |
               (static_cast<std::size_t>(bytes[7] & 0x7f) << 14) |
               (static_cast<std::size_t>(bytes[8] & 0x7f) << 7) |
               static_cast<std::size_t>(bytes[9] & 0x7f));
}

// Zero bytes to put into a file: `count` of them before the byte at `at`
// of the file as it was.
struct zeros_at {
  std::size_t at;
  std::size_t count;
};

// `bytes` with the zeros of `gaps` (in the order of their places) put in.
inline std::string with_zeros(const std::string& bytes, std::initializer_list<zeros_at> gaps) {
  std::string out;
  std::size_t from = 0;
  for (const zeros_at& gap : gaps) {
    out.append(bytes, from, gap.at - from);
    out.append(gap.count, '\0');
    from = gap.at;
  }
  out.append(bytes, from, std::string::npos);
  return out;
}

// Writes `bytes` to `path`; false when that failed.
inline bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_TESTS_BROKEN_AUDIO_H_
