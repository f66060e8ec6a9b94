/*
 * Reports skipped cases through a Google Test listener and gives a run that only skipped its own
 * exit code. The listener must be appended before the cases run, while the exit code is worked out
 * afterwards from the totals Google Test keeps.
 */
#include "utils/testing/skip_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace core2 {
namespace testing {
namespace {

class skip_printer : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string why;
    // Stops at the first skipped part that carries a message.
    for (int i = 0; i < result.total_part_count() && why.empty(); ++i)
      if (result.GetTestPartResult(i).skipped()) why = result.GetTestPartResult(i).message();
    // Keeps a reason of several lines on the one SKIP line.
    for (char& c : why)
      if (c == '\n' || c == '\r') c = ' ';
    if (why.empty()) why = "no reason given";
    std::printf("SKIP: %s.%s: %s\n", info.test_suite_name(), info.name(), why.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

void report_skips() {
  // Google Test owns and deletes the listener.
  ::testing::UnitTest::GetInstance()->listeners().Append(new skip_printer);
}

int run_all_tests() {
  const int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
    return kSkippedExitCode;
  return result;
}

}  // namespace testing
}  // namespace core2
