/*
 * Captures what the logger writes and compares it with the expected line, from the time text at
 * its start to the closing line feed. Info lines are read from stdout and error lines from stderr,
 * so each test captures the stream its call writes to. The tests that expect output turn the
 * matching switch on first, and it stays on for the rest of the process. The last test skips the
 * streams and calls the time formatter directly.
 */
#include "utils/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace core2 {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The day of the month is padded with a blank, not a zero, hence the blank in [ 123]. The pattern
// has no anchors; its users add them.
const char kTimePattern[] =
    "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// The switches cannot be turned off again, so this test only means something
// in a process where nothing enabled them (CTest runs each test alone).
TEST(LogTest, SilentUntilEnabled) {
  if (is_info_log_enabled() || is_error_log_enabled()) GTEST_SKIP() << "log already enabled";
  CaptureStdout();
  CaptureStderr();
  write_log("info %d", 1);
  write_error_log("error %d", 2);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(LogTest, InfoLineIsTimeBlankMessage) {
  enable_info_log();
  EXPECT_TRUE(is_info_log_enabled());
  CaptureStdout();
  write_log("importer::start: %s %lld", "folder", 42LL);
  std::string out = GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(
      out, std::regex(std::string("^") + kTimePattern + " importer::start: folder 42\n$")))
      << out;
}

TEST(LogTest, ErrorLineHasErrorPrefixOnStderr) {
  enable_error_log();
  EXPECT_TRUE(is_error_log_enabled());
  CaptureStderr();
  write_error_log("login: message = %s", "bad password");
  std::string err = GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(err, std::regex(std::string("^") + kTimePattern +
                                               ": ERROR: login: message = bad password\n$")))
      << err;
}

TEST(LogTest, EmbeddedLineFeedIsKeptAndLineFeedStillAdded) {
  enable_info_log();
  CaptureStdout();
  write_log("two\nlines");
  std::string out = GetCapturedStdout();
  // substr throws when its start lies past the end, so too short an output must stop the test
  // here.
  ASSERT_GE(out.size(), kLogTimeLength + 1);
  EXPECT_EQ(out.substr(kLogTimeLength), " two\nlines\n");
}

TEST(LogTest, LongMessageIsWrittenWhole) {
  enable_info_log();
  // The bar that follows the 5000 letters is the last character of the message, so a cut tail
  // would show.
  std::string message(5000, 'x');
  CaptureStdout();
  write_log("%s|", message.c_str());
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out.substr(kLogTimeLength), " " + message + "|\n");
}

// Lines written by many threads at once each arrive whole.
TEST(LogTest, ConcurrentLinesNeverInterleave) {
  enable_error_log();
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Letter and length both depend on the thread: thread 0 writes 100 times 'a', thread 7
      // writes 730 times 'h'. The pattern below takes one digit and the letters a to h, so more
      // than 8 threads would need a wider one.
      std::string filler(static_cast<std::size_t>(100 + t * 90), static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i)
        write_error_log("thread %d line %d %s", t, i, filler.c_str());
    });
  }
  for (auto& th : threads) th.join();
  std::string err = GetCapturedStderr();

  std::regex line_re(std::string("^") + kTimePattern +
                     ": ERROR: thread ([0-9]) line ([0-9]+) ([a-h]+)$");
  std::istringstream lines(err);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_re)) << line.substr(0, 200);
    int t = std::stoi(m[1]);
    // The pattern would accept a mix of letters or a shortened run; only this comparison ties the
    // filler to its thread.
    EXPECT_EQ(m[3].str(),
              std::string(static_cast<std::size_t>(100 + t * 90), static_cast<char>('a' + t)));
    ++count;
  }
  // The loop checks only lines that arrived; the total of 8 * 300 = 2400 shows that none was lost.
  EXPECT_EQ(count, kThreads * kLines);
}

// The time text is exactly the C library's ctime text without its line feed.
TEST(LogTest, TimeTextMatchesCtime) {
  for (std::time_t t : {std::time_t{0}, std::time_t{86400 * 9 + 3661}, std::time_t{951782400},
                        std::time_t{1798761599}, std::time(nullptr)}) {
    // The extra byte holds the terminating zero that the std::string built from this buffer relies
    // on.
    char ours[kLogTimeLength + 1];
    format_log_time(t, ours);
    char theirs[64];
    ASSERT_NE(ctime_r(&t, theirs), nullptr);
    EXPECT_EQ(std::string(ours), std::string(theirs, kLogTimeLength)) << t;
  }
}

}  // namespace
}  // namespace core2
