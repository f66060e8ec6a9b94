// NDEBUG must not switch the assertion off: define it before the include.
#ifndef NDEBUG
#define NDEBUG
#endif
#include "utils/assertion.h"

#include <gtest/gtest.h>

namespace core2 {
namespace {

int checked_half(int value) {
  HV_ASSERT(value % 2 == 0);
  return value / 2;
}

TEST(AssertionTest, PassingAssertionHasNoEffect) { EXPECT_EQ(checked_half(8), 4); }

TEST(AssertionDeathTest, FailingAssertionPrintsItsTextAndAborts) {
  EXPECT_DEATH(checked_half(3),
               "Assertion failed: value % 2 == 0, file .*assertion_test.cpp, line");
}

TEST(AssertionDeathTest, MessageFormCarriesTheText) {
  EXPECT_DEATH(HV_ASSERT(false && "dbo_manager::dbo: wrong id requested!"),
               "dbo_manager::dbo: wrong id requested!");
}

}  // namespace
}  // namespace core2
