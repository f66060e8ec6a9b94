#include "audioplayer/bounded_media_open.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "audioplayer/probe_media_file.h"
#include "audioplayer/testing/unfinished_download.h"
#include "audioplayer/tests/test_audio.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::fixture;

// What one open may read of a file at most: the head, the look for the
// streams' parameters, and one read of the I/O buffer past each.
constexpr std::int64_t kMostAnOpenReads = kMaxOpenHeadBytes + kMaxStreamInfoBytes + (1 << 20);

struct download_case {
  const char* name;
  std::uint32_t tag_bytes;  // what the ID3v2 header announces
};

class UnfinishedDownloadProbe : public ::testing::TestWithParam<download_case> {};

// An MPEG file whose announced tag is followed by zeros to 2 GiB: FFmpeg's
// parser finds no frame in it and, unbounded, read and kept all of it. The
// probe gives up after a bounded read; a song beside it is probed as ever.
TEST_P(UnfinishedDownloadProbe, GivesUpAfterABoundedRead) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("x.mp3");
  ASSERT_TRUE(testing::write_unfinished_download(path, GetParam().tag_bytes));
  media_probe_result result;
  EXPECT_FALSE(probe_media_file(result, path, true));
  EXPECT_GT(result.bytes_read, 0);
  EXPECT_LE(result.bytes_read, kMostAnOpenReads);

  media_probe_result song;
  ASSERT_TRUE(probe_media_file(song, fixture("tone.mp3"), true));
  EXPECT_EQ("mp3", song.format_name);
  EXPECT_NEAR(3.0, song.duration, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Tags, UnfinishedDownloadProbe,
                         ::testing::Values(download_case{"TenMegabyteTag", 10000000},
                                           download_case{"LargestTag", 0x0fffffff},
                                           download_case{"EmptyTag", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct deadline_case {
  const char* name;
  bool unfinished_download;  // else a good song
  // Seconds that pass on the input's clock per MiB read, and before the
  // first read.
  int seconds_per_mib;
  int seconds_before_reading;
  std::int64_t most_bytes;  // what the open may read before the deadline stops it
};

class OpenDeadline : public ::testing::TestWithParam<deadline_case> {};

// The deadline is kept on the input's clock, which here moves with the
// reads: once it has passed, reads are refused and the interrupt callback
// tells FFmpeg to stop, and the open fails.
TEST_P(OpenDeadline, IsHonoured) {
  const deadline_case& c = GetParam();
  core2::testing::temp_dir dir;
  std::string path = fixture("tone.mp3");
  if (c.unfinished_download) {
    path = dir.file("x.mp3");
    ASSERT_TRUE(testing::write_unfinished_download(path, 10000000));
  }
  fileutf_input input;
  const auto start = fileutf_input::clock::now();
  bool started = false;
  input.set_clock([&] {
    if (!started) {
      started = true;
      return start;  // the open takes its deadline from this
    }
    return start + std::chrono::seconds(c.seconds_before_reading) +
           std::chrono::seconds(c.seconds_per_mib * input.bytes_read() / (1 << 20));
  });
  format_context_ptr context;
  EXPECT_FALSE(open_bounded_media(input, path, context));
  EXPECT_EQ(nullptr, context);
  EXPECT_TRUE(input.past_deadline());
  EXPECT_EQ(1, fileutf_input::interrupt_callback(&input));
  EXPECT_LE(input.bytes_read(), c.most_bytes);

  // The same input, on the real clock, opens the song.
  input.set_clock({});
  EXPECT_TRUE(open_bounded_media(input, fixture("tone.mp3"), context));
  EXPECT_NE(nullptr, context);
  EXPECT_EQ(0, fileutf_input::interrupt_callback(&input));
  context.reset();
}

const std::int64_t kSecondsToTheDeadline = kMaxOpenTime.count();

INSTANTIATE_TEST_SUITE_P(Clocks, OpenDeadline,
                         ::testing::Values(
                             // Stopped where the clock passes the deadline, long before the
                             // bounds in bytes: one buffer (64 KiB) past it at most.
                             deadline_case{"TimePassesWhileAnUnfinishedDownloadIsRead", true, 1, 0,
                                           kSecondsToTheDeadline*(1 << 20) + (64 << 10)},
                             deadline_case{"TimePassedBeforeTheFirstRead", false, 0,
                                           static_cast<int>(kSecondsToTheDeadline), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace core2
