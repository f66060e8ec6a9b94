/*
 * Drives PCM16SourceFilter over headerless 16-bit files that the cases write to a temporary
 * directory. Raw data carries no format, so rate, channel count and the byte-swap flag come from
 * the arguments of open(), and duration and seek offsets follow from them. Samples are then pulled
 * through output pin 0 or through process(). Files whose samples hold their own index, or one
 * marker among zeros, let a value read back show where a seek landed.
 */
#include "audioplayer/pcm16_source_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audioplayer/tests/test_audio.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

// Ten seconds of 11025 Hz mono whose every sample holds its own index.
std::string write_counting_file(const core2::testing::temp_dir& dir) {
  std::vector<std::uint16_t> samples(110250);
  // The index is kept modulo 65536: sample 110239 holds 44703, which is why the seek table casts
  // its last entry the same way.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i);
  const std::string path = dir.file("recording ♫.raw");
  testing::write_text(
      path, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
  return path;
}

std::uint16_t next_sample(PCM16SourceFilter& source) {
  std::uint16_t sample = 0xdead;
  EXPECT_EQ(2u, source.output_pin(0)->read(&sample, 2));
  return sample;
}

TEST(PCM16SourceFilterTest, DurationIsExact) {
  core2::testing::temp_dir dir;
  PCM16SourceFilter source;
  ASSERT_TRUE(source.open(write_counting_file(dir), 11025, 1, false));
  EXPECT_EQ(10000, source.duration());
  EXPECT_EQ(kFilterSource, source.type_id());
  EXPECT_EQ(pin_format::pcm(11025, 1).rate, source.output_pin(0)->format().rate);
  EXPECT_EQ(1, source.output_pin(0)->format().channels);
}

// The expected offset is the time in bytes, cut to an integer, then rounded up to a whole two-byte
// frame. 20 ms is 441 bytes, so reading starts at 442, sample 221; 9999 ms is 220477 bytes, so it
// starts at 220478, sample 110239.
TEST(PCM16SourceFilterTest, SeekMovesToWholeFrames) {
  core2::testing::temp_dir dir;
  PCM16SourceFilter source;
  ASSERT_TRUE(source.open(write_counting_file(dir), 11025, 1, false));
  const struct {
    std::int64_t ms;
    std::uint16_t sample;  // byte offset / 2
  } cases[] = {
      {1001, 22072 / 2}, {20, 442 / 2}, {0, 0}, {9999, static_cast<std::uint16_t>(110239)}};
  for (const auto& c : cases) {
    ASSERT_TRUE(source.seek(c.ms)) << c.ms;
    EXPECT_EQ(c.sample, next_sample(source)) << c.ms;
  }
  EXPECT_FALSE(source.seek(-1));
}

TEST(PCM16SourceFilterTest, SeekPastTwoGibibytes) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("long.raw");
  // A sparse file of three gibibytes with a marker past the 2 GiB line.
  const std::int64_t marker_offset = 13000LL * 44100 * 4;  // 13000 s of 44100 Hz stereo
  ASSERT_GT(marker_offset, 1LL << 31);
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The unwritten part reads as zeros, so a seek that lands on a wrong offset cannot return the
  // marker.
  ASSERT_EQ(0, ftruncate(fd, 3LL << 30));
  const std::uint16_t marker = 0x1234;
  ASSERT_EQ(2, pwrite(fd, &marker, 2, marker_offset));
  ::close(fd);

  PCM16SourceFilter source;
  ASSERT_TRUE(source.open(path, 44100, 2, false));
  EXPECT_EQ((3LL << 30) * 1000 / (44100 * 4), source.duration());
  ASSERT_TRUE(source.seek(13000 * 1000));
  EXPECT_EQ(marker, next_sample(source));
}

TEST(PCM16SourceFilterTest, SwapsBytesAndCountsFrames) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("swapped.raw");
  // Nine bytes make two stereo frames of four bytes and one byte over; the explicit length sets
  // the size.
  testing::write_text(path, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
  PCM16SourceFilter source;
  ASSERT_TRUE(source.open(path, 8000, 2, true));
  std::uint8_t buffer[16] = {};
  // An odd request delivers whole samples only.
  ASSERT_EQ(4u, source.process(buffer, 5));
  EXPECT_EQ(0x02, buffer[0]);
  EXPECT_EQ(0x01, buffer[1]);
  EXPECT_EQ(0x04, buffer[2]);
  EXPECT_EQ(0x03, buffer[3]);
  EXPECT_EQ(1u, source.frames_delivered());
  ASSERT_EQ(5u, source.process(buffer, sizeof buffer));  // the odd last byte is left as it is
  EXPECT_EQ(0x06, buffer[0]);
  EXPECT_EQ(0x09, buffer[4]);
  EXPECT_EQ(0u, source.process(buffer, sizeof buffer));
}

TEST(PCM16SourceFilterTest, OpenFailures) {
  core2::testing::temp_dir dir;
  const std::string path = write_counting_file(dir);
  PCM16SourceFilter source;
  EXPECT_FALSE(source.open(dir.file("missing.raw"), 11025, 1, false));
  EXPECT_FALSE(source.open(path, 0, 1, false));
  EXPECT_FALSE(source.open(path, 11025, 0, false));
  // A refused open leaves no output pin behind, and the same object can still be opened
  // afterwards.
  EXPECT_EQ(0u, source.output_pin_count());
  ASSERT_TRUE(source.open(path, 11025, 1, false));
  EXPECT_FALSE(source.open(path, 11025, 1, false));  // already open
  source.close();
  EXPECT_EQ(0u, source.output_pin_count());
  EXPECT_EQ(-1, source.duration());
  EXPECT_TRUE(source.open(path, 11025, 1, false));
}

}  // namespace
}  // namespace core2
