// How the test programs report a case that cannot run here (a facility of
// the machine refused, a file of another user needed...): the case calls
// GTEST_SKIP() << "why", the program prints one line
//   SKIP: <suite>.<case>: <why>
// and a run in which every case that ran was skipped exits with 77, which
// CTest counts as skipped (hv_add_test, hv_add_gui_test) and .ci/run lists
// at its end. Without this a skipped case would pass unseen.
//
// Threads: call both from main() only.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_SKIP_REPORT_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_SKIP_REPORT_H_

namespace core2 {
namespace testing {

// The exit code of a run whose cases were all skipped.
constexpr int kSkippedExitCode = 77;

// Adds the listener that prints the SKIP lines; after InitGoogleTest.
void report_skips();

// RUN_ALL_TESTS(), but kSkippedExitCode when nothing failed, nothing
// passed and at least one case was skipped.
int run_all_tests();

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_SKIP_REPORT_H_
