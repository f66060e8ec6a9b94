// The budget of the replies held at once: a share waits until it fits,
// is given back when it goes, and one larger than the whole runs alone.
#include "web_client/reply_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

TEST(ReplyBudgetTest, AShareThatDoesNotFitWaitsUntilEnoughIsGivenBack) {
  reply_budget budget(100);
  auto first = std::make_unique<reply_budget::share>(budget, 60);
  auto second = std::make_unique<reply_budget::share>(budget, 30);
  EXPECT_EQ(budget.held(), 90u);
  std::atomic<bool> third_taken{false};
  std::atomic<bool> release_third{false};
  std::thread third([&] {
    reply_budget::share held(budget, 50);
    third_taken = true;
    testing::wait_until([&] { return release_third.load(); });
  });
  ASSERT_TRUE(testing::wait_until([&] { return budget.waiting() == 1; }));
  EXPECT_FALSE(third_taken);
  // Giving back 30 leaves 60 held: still no room for 50.
  second.reset();
  EXPECT_EQ(budget.held(), 60u);
  EXPECT_EQ(budget.waiting(), 1u);
  EXPECT_FALSE(third_taken);
  first.reset();
  ASSERT_TRUE(testing::wait_until([&] { return third_taken.load(); }));
  EXPECT_EQ(budget.held(), 50u);
  EXPECT_EQ(budget.waiting(), 0u);
  release_third = true;
  third.join();
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ReplyBudgetTest, AShareLargerThanTheWholeIsCutToItAndRunsAlone) {
  reply_budget budget(100);
  {
    reply_budget::share alone(budget, 1000);
    EXPECT_EQ(alone.bytes(), 100u);
    EXPECT_EQ(budget.held(), 100u);
  }
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace core2
