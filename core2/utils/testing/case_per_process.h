// run_each_case_in_its_own_process: the run of every test program's main(),
// the core's and the desktop's: every selected case runs in a process of
// its own, as CTest runs them.
//
// The core services are process-wide singletons whose stop is final (the
// communication manager, the async queue, the fingerprinter...) and the
// library's connection manager keeps the database of the first case that
// started it, so cases cannot share a process. CTest starts the program
// once per case; a developer who starts the program directly gets the same:
// with more than one case selected, the program forks itself once per case
// (one at a time, in order) before any service exists, and sums up the
// outcomes. A forked case that runs longer than CTest's limit per case
// (HV_TEST_CASE_TIMEOUT, or HARMOVANTA_TEST_CASE_TIMEOUT seconds from the
// environment) has hung: it is killed, named and counted as failed, and
// the cases after it still run. A single selected case, a listing, a
// death test's child, an XML or JSON report, a sharded run, or
// HARMOVANTA_TEST_ONE_PROCESS=1 in the environment run as plain Google
// Test does, in this process.
//
//   ::testing::InitGoogleTest(&argc, argv);
//   core2::testing::report_skips();
//   return core2::testing::run_each_case_in_its_own_process(
//       [&] { return core2::testing::run_all_tests(); });
//
// Threads: call from main() only, while it is the process's one thread.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_CASE_PER_PROCESS_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_CASE_PER_PROCESS_H_

#include <functional>

namespace core2 {
namespace testing {

// `run_here` runs Google Test's selected cases in the calling process and
// answers the exit code (it is where a program makes what its cases share,
// such as the QApplication): called once in this process, or once in each
// case's child with the filter narrowed to that case. Answers the run's
// exit code: 0, 1 when a case failed, kSkippedExitCode when every case was
// skipped.
int run_each_case_in_its_own_process(const std::function<int()>& run_here);

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_CASE_PER_PROCESS_H_
