/*
 * Pins down what get_song_hash returns: murmur_hash2 with seed 0 over the 1,024 bytes that start
 * at size / 2 - 512, or 0 for a path it cannot hash. Most tests write known bytes to a file and
 * hash the same bytes in memory for comparison. The failure cases also check the log text and
 * which output stream carries it.
 */
#include "importer/content_hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "utils/log.h"
#include "utils/murmur_hash.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class ContentHashTest : public ::testing::Test {
 protected:
  // A file of `size` bytes: `fill` everywhere.
  std::string make_file(const std::string& name, std::size_t size, char fill = 0) {
    // The stream closes on return, so the bytes are in the file before a caller hashes it.
    const std::string path = dir_.file(name);
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, fill);
    return path;
  }

  testing::temp_dir dir_;
};

TEST_F(ContentHashTest, ZeroFileOf2048BytesHasTheKnownHash) {
  // A literal is expected here, not a murmur_hash2 call, so a change in that function would show
  // too. The cast is needed because the value is written as a signed number.
  EXPECT_EQ(static_cast<std::int32_t>(get_song_hash(make_file("zero", 2048))), -1310394293);
}

TEST_F(ContentHashTest, HashesTheMiddleKilobyte) {
  // 1,025 bytes: offset 1025 / 2 - 512 = 0.
  std::string bytes(1025, 'a');
  // Varied bytes make a window that starts at the wrong offset give another hash; the last byte,
  // at index 1024, lies outside it.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string path = dir_.file("odd");
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(get_song_hash(path), murmur_hash2(bytes.data(), 1024, 0));

  // 4,000 bytes: offset 1,488; the bytes around it do not count.
  std::string big(4000, 'x');
  for (std::size_t i = 1488; i < 1488 + 1024; ++i) big[i] = static_cast<char>(i);
  const std::string path2 = dir_.file("big");
  std::ofstream(path2, std::ios::binary) << big;
  const std::uint32_t expected = murmur_hash2(big.data() + 1488, 1024, 0);
  EXPECT_EQ(get_song_hash(path2), expected);
  // The window covers 1488 to 2511, so these two are its nearest neighbours on either side.
  big[1487] = 'y';
  big[2512] = 'y';
  std::ofstream(path2, std::ios::binary | std::ios::trunc) << big;
  EXPECT_EQ(get_song_hash(path2), expected);
}

TEST_F(ContentHashTest, SmallMissingAndUnreadableFilesHaveNoHash) {
  enable_info_log();
  enable_error_log();
  // Exactly 1,024 bytes is already too small, while the 1,025 bytes of the test above are enough.
  const std::string small = make_file("small", 1024, 'z');
  CaptureStdout();
  EXPECT_EQ(get_song_hash(small), 0u);
  EXPECT_NE(GetCapturedStdout().find("get_song_hash: file size (1024) is less than 1K: " + small),
            std::string::npos);

  // A missing file is reported as an error on stderr, unlike a small one, whose message goes to
  // stdout.
  const std::string missing = dir_.file("missing");
  CaptureStderr();
  EXPECT_EQ(get_song_hash(missing), 0u);
  EXPECT_NE(GetCapturedStderr().find("ERROR: get_song_hash: file does not exists: " + missing),
            std::string::npos);

  // A folder exists but is no file to read.
  CaptureStdout();
  EXPECT_EQ(get_song_hash(dir_.path().string()), 0u);
  EXPECT_NE(GetCapturedStdout().find("get_song_hash: file size (-1) is less than 1K"),
            std::string::npos);
}

// Sizes of 2 GiB and more are 64-bit: each file hashes its own middle
// (a 32-bit size would read every such file near its start).
TEST_F(ContentHashTest, FilesOfTwoGibibytesAndMoreHashTheirOwnMiddle) {
  const std::int64_t sizes[] = {(std::int64_t{1} << 31) + 4096, (std::int64_t{1} << 32) + 4096};
  for (const std::int64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string path = dir_.file("huge");
    {
      // The inner block closes the stream, so its bytes are written out before the file is
      // resized.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // Seeking past the end leaves a hole, so little disk space is needed. For 2 GiB + 4096 the
      // offset is 1,073,743,360.
      out.seekp(size / 2 - 512);
      out << std::string(1024, static_cast<char>(size >> 20));
    }
    boost::system::error_code ec;
    // The file so far ends right after its middle; growing it gives it the full size from which
    // the offset is worked out.
    boost::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), ec);
    if (ec) GTEST_SKIP() << "no sparse file of this size here: " << ec.message();
    const std::string middle(1024, static_cast<char>(size >> 20));
    EXPECT_EQ(get_song_hash(path), murmur_hash2(middle.data(), middle.size(), 0));
    boost::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace core2
