// main() of the core's test programs: every selected case runs in a
// process of its own, as CTest runs them (case_per_process.h).
#include <gtest/gtest.h>

#include "utils/testing/case_per_process.h"
#include "utils/testing/skip_report.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  core2::testing::report_skips();
  return core2::testing::run_each_case_in_its_own_process(
      [] { return core2::testing::run_all_tests(); });
}
