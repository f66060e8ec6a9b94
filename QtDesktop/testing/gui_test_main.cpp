// main() of every GUI test program: one QApplication for the whole run,
// on the offscreen platform unless the caller chose another one.
#include <gtest/gtest.h>

#include <QApplication>

#include "utils/testing/skip_report.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  core2::testing::report_skips();
  return core2::testing::run_all_tests();
}
