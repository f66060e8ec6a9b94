#include "audioplayer/fileutf_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "audioplayer/tests/test_audio.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

TEST(FileutfInputTest, PathOfUrl) {
  EXPECT_EQ("/music/a ♫.mp3", fileutf_path("fileutf:///music/a ♫.mp3"));
  EXPECT_EQ("/music/a.mp3", fileutf_path("/music/a.mp3"));
  EXPECT_EQ("", fileutf_path("fileutf://"));
}

TEST(FileutfInputTest, ReadsAndSeeksTheFile) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("ünï ♫.bin");
  testing::write_text(path, "0123456789");
  fileutf_input input;
  ASSERT_TRUE(input.open(kFileutfScheme + path));
  ASSERT_NE(nullptr, input.io());
  EXPECT_EQ(10, input.size());

  std::uint8_t buffer[16];
  const struct {
    std::int64_t offset;
    int whence;
    std::int64_t answer;
  } seeks[] = {
      {AVSEEK_SIZE, AVSEEK_SIZE, 10},
      {4, SEEK_SET, 4},
      {2, SEEK_CUR, 6},
      {-3, SEEK_END, 7},
      {0, 99, AVERROR(EINVAL)},
      {-20, SEEK_SET, AVERROR(EINVAL)},
  };
  for (const auto& s : seeks) {
    EXPECT_EQ(s.answer, fileutf_input::fileutf_seek(&input, s.offset, s.whence)) << s.whence;
  }
  EXPECT_EQ(10, fileutf_input::fileutf_seek(&input, 0, AVSEEK_SIZE | AVSEEK_FORCE));
  ASSERT_EQ(3, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));  // from 7
  EXPECT_EQ('7', buffer[0]);
  EXPECT_EQ(AVERROR_EOF, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
}

// The bound of limit_reads: a read is shortened to what is left, the next
// one refused (and marked as cut); a new limit, or none, reads on. The
// deadline refuses every read once the input's clock reaches it, and the
// interrupt callback says so to FFmpeg.
TEST(FileutfInputTest, ReadsStopAtTheBoundAndAtTheDeadline) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("digits.bin");
  testing::write_text(path, "0123456789");
  fileutf_input input;
  fileutf_input::clock::time_point now{};
  input.set_clock([&] { return now; });
  ASSERT_TRUE(input.open(path));
  std::uint8_t buffer[16];

  input.limit_reads(4);
  EXPECT_EQ(4, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_FALSE(input.cut());
  EXPECT_EQ(AVERROR_EXIT, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_TRUE(input.cut());
  input.limit_reads(2);
  EXPECT_FALSE(input.cut());
  EXPECT_EQ(2, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_EQ('4', buffer[0]);
  input.limit_reads(-1);
  EXPECT_EQ(4, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_EQ(10, input.bytes_read());

  ASSERT_EQ(0, fileutf_input::fileutf_seek(&input, 0, SEEK_SET));
  input.limit_reads(-1, now + std::chrono::seconds(1));
  EXPECT_EQ(0, fileutf_input::interrupt_callback(&input));
  EXPECT_EQ(3, fileutf_input::fileutf_read(&input, buffer, 3));
  now += std::chrono::seconds(1);
  EXPECT_EQ(1, fileutf_input::interrupt_callback(&input));
  EXPECT_EQ(AVERROR_EXIT, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_TRUE(input.cut());
  EXPECT_EQ(13, input.bytes_read());

  // A new open reads without bounds and counts afresh.
  ASSERT_TRUE(input.open(path));
  EXPECT_EQ(0, input.bytes_read());
  EXPECT_EQ(0, fileutf_input::interrupt_callback(&input));
  EXPECT_EQ(10, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
}

// The stop flag refuses every read while it is set, without marking a cut:
// a parser's long read gives way to a stop, and reading goes on after it.
TEST(FileutfInputTest, ReadsStopWhileTheStopFlagIsSet) {
  core2::testing::temp_dir dir;
  const std::string path = dir.file("digits.bin");
  testing::write_text(path, "0123456789");
  fileutf_input input;
  std::atomic<bool> stop{false};
  ASSERT_TRUE(input.open(path));
  input.watch_stop(&stop);
  std::uint8_t buffer[4];
  EXPECT_EQ(4, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  stop = true;
  EXPECT_EQ(AVERROR_EXIT, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_FALSE(input.cut());
  EXPECT_EQ(4, input.bytes_read());
  stop = false;
  EXPECT_EQ(4, fileutf_input::fileutf_read(&input, buffer, sizeof buffer));
  EXPECT_EQ('4', buffer[0]);
}

TEST(FileutfInputTest, OpensOnlyExistingRegularFiles) {
  core2::testing::temp_dir dir;
  fileutf_input input;
  EXPECT_FALSE(input.open(kFileutfScheme + dir.file("missing")));
  EXPECT_FALSE(input.open(kFileutfScheme + dir.path().string()));
  EXPECT_FALSE(input.open(kFileutfScheme));
  EXPECT_FALSE(input.open(std::string("fileutf:///dev/null")));
  EXPECT_EQ(nullptr, input.io());
}

// A terminal in a song's place (a link to a pseudo-terminal nobody types
// into): the open neither waits nor reads it, and a program without a
// terminal of its own (a session started from the desktop) does not take
// it as its controlling terminal, as an open without O_NOCTTY does. A FIFO
// that a writer holds open is refused the same way: read, it would wait
// for ever.
TEST(FileutfInputTest, ATerminalOrAHeldFifoIsNeitherReadNorTaken) {
  core2::testing::temp_dir dir;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, ::grantpt(master));
  ASSERT_EQ(0, ::unlockpt(master));
  const std::string terminal = dir.file("terminal.mp3");
  ASSERT_EQ(0, ::symlink(::ptsname(master), terminal.c_str()));
  const std::string fifo = dir.file("held.mp3");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  fileutf_input input;
  EXPECT_FALSE(input.open(kFileutfScheme + terminal));
  EXPECT_FALSE(input.open(kFileutfScheme + fifo));
  EXPECT_EQ(nullptr, input.io());

  // A new session has no controlling terminal; the open must not give it
  // one. The child makes system calls only.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(3);
    const int fd = open_regular_file(terminal);
    if (fd >= 0) ::_exit(1);
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ::_exit(tty >= 0 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the terminal was opened, 2: it became the session's";
  ::close(writer);
  ::close(master);
}

}  // namespace
}  // namespace core2
