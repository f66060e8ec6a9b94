// Two cases of a service whose stop is final, as the core's services are:
// each passes only in a process of its own. The program is run directly
// (no filter), so it passes only when the test main forks once per case.
// A third case is skipped, for the skip report; one more, run only when
// asked for, hangs.
#include <gtest/gtest.h>

#include <unistd.h>

#include "utils/testing/one_shot_service.h"

namespace {

using core2::testing::one_shot_service;

// Hangs until it is ended from outside, for the limit per case (run only
// when asked for, before the cases that must still run after it).
TEST(CasePerProcessProbe, DISABLED_HangsOnPurpose) {
  for (;;) pause();
}

TEST(CasePerProcessProbe, FirstCaseStartsTheServiceAndStopsIt) {
  EXPECT_TRUE(one_shot_service::instance().start());
  one_shot_service::instance().stop();
}

TEST(CasePerProcessProbe, SecondCaseStartsTheServiceAndStopsIt) {
  EXPECT_TRUE(one_shot_service::instance().start());
  one_shot_service::instance().stop();
}

// Skipped: the program says why on one line and counts it apart.
TEST(CasePerProcessProbe, ACaseThatCannotRunHereSaysWhy) {
  GTEST_SKIP() << "the probe needs\na machine it lacks";
}

}  // namespace
