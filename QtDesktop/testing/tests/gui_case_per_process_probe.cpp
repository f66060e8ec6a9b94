// Two widget cases of a service whose stop is final, as the core's
// services are: each passes only in a process of its own, with the
// program's one QApplication on the offscreen platform. The program is run
// directly (no filter), so it passes only when the GUI test main forks once
// per case and makes the application in each child.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "utils/testing/one_shot_service.h"

namespace {

using core2::testing::one_shot_service;

void startShowAndStop() {
  ASSERT_NE(qApp, nullptr);
  EXPECT_EQ(QApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_TRUE(one_shot_service::instance().start());
  QLabel label(QStringLiteral("probe"));
  label.show();
  EXPECT_TRUE(label.isVisible());
  one_shot_service::instance().stop();
}

TEST(GuiCasePerProcessProbe, FirstCaseStartsTheServiceAndStopsIt) { startShowAndStop(); }

TEST(GuiCasePerProcessProbe, SecondCaseStartsTheServiceAndStopsIt) { startShowAndStop(); }

}  // namespace
