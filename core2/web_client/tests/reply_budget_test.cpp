// The budget of the replies held at once: a share waits until it fits,
// is given back when it goes, and one larger than the whole runs alone.
#include "web_client/reply_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "utils/testing/wait_until.h"
#include "web_client/comm_request.h"
#include "web_client/communication_manager.h"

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

// A request of the program's manager that holds a share of the program's
// budget until the process has begun to end, as a reply still being read
// when the user quits does, and gives it back then. The manager is not
// stopped: its end (a static's) joins its workers.
std::atomic<bool> share_held{false};
std::atomic<bool> ending{false};
std::atomic<bool> share_given_back{false};

class held_until_exit : public comm_request {
 public:
  held_until_exit() : comm_request(0, false) {}
  bool process_request() override {
    {
      const reply_budget::share held(reply_budget::instance(), 1000);
      share_held = true;
      // Relaxed: nothing orders the process's end with this request, as
      // nothing does in the program.
      testing::wait_until([] { return ending.load(std::memory_order_relaxed); });
    }
    share_given_back.store(true, std::memory_order_relaxed);
    return true;
  }
};

// Runs as the process ends, after the statics made after it have gone
// (the budget among them, were it one) and before the manager goes.
void end_the_held_request() {
  ending.store(true, std::memory_order_relaxed);
  testing::wait_until([] { return share_given_back.load(std::memory_order_relaxed); });
}

// ThreadSanitizer sees a budget destroyed at the process's end while the
// request gives its share back (its condition variable and mutex are gone).
TEST(ReplyBudgetTest, TheProgramsBudgetOutlivesARequestStillUnderWayAsTheProcessEnds) {
  communication_manager& manager = communication_manager::instance();
  ASSERT_EQ(std::atexit(end_the_held_request), 0);
  manager.post(new held_until_exit());
  ASSERT_TRUE(testing::wait_until([] { return share_held.load(); }));
  EXPECT_EQ(reply_budget::instance().held(), 1000u);
}

}  // namespace
}  // namespace core2
