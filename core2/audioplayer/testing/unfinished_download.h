// core2::testing::write_unfinished_download: the file a pre-allocated or
// partial download leaves in an MPEG song's name: an ID3v2 header that
// announces a tag, then nothing but zeros. The zeros are a hole (the file
// is sparse), so a file of gigabytes takes no disk. For tests only.
//
//   testing::write_unfinished_download(dir.file("x.mp3"), 10000000);
//
// Threads: any.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_UNFINISHED_DOWNLOAD_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_UNFINISHED_DOWNLOAD_H_

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace core2 {
namespace testing {

// The size of the file that was reported: 2 GiB.
constexpr std::int64_t kUnfinishedDownloadBytes = std::int64_t{2} << 30;

// Writes the header of an ID3v2.4 tag of `tag_bytes` (at most 2^28 - 1, the
// largest its sync-safe size can say) at the start of `path` and extends
// the file with zeros to `size` bytes (at least the header); false when the
// file cannot be written.
inline bool write_unfinished_download(const std::string& path, std::uint32_t tag_bytes,
                                      std::int64_t size = kUnfinishedDownloadBytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const char header[10] = {'I',
                             'D',
                             '3',
                             4,
                             0,
                             0,
                             static_cast<char>((tag_bytes >> 21) & 0x7f),
                             static_cast<char>((tag_bytes >> 14) & 0x7f),
                             static_cast<char>((tag_bytes >> 7) & 0x7f),
                             static_cast<char>(tag_bytes & 0x7f)};
    out.write(header, sizeof header);
    if (!out) return false;
  }
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_UNFINISHED_DOWNLOAD_H_
