// main() of every GUI test program: each selected case runs in a process
// of its own, as CTest runs them (utils/testing/case_per_process.h), with
// one QApplication, on the offscreen platform unless the caller chose
// another one. The application is made after the fork, in the process
// that runs the cases.
#include <gtest/gtest.h>

#include <QApplication>

#include "utils/testing/case_per_process.h"
#include "utils/testing/skip_report.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  core2::testing::report_skips();
  return core2::testing::run_each_case_in_its_own_process([&] {
    QApplication app(argc, argv);
    return core2::testing::run_all_tests();
  });
}
