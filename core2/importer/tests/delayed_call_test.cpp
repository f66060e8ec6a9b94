#include "importer/delayed_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// Polls `done` until it holds or five seconds have passed.
template <typename Pred>
bool wait_for(Pred done) {
  return testing::wait_until(done, std::chrono::seconds(5));
}

TEST(DelayedCallTest, RunsOnceAfterTheDelay) {
  delayed_call timer(milliseconds(50));
  std::atomic<int> runs{0};
  const auto asked = clock_type::now();
  clock_type::time_point ran;
  ASSERT_TRUE(timer.schedule([&] {
    ran = clock_type::now();
    ++runs;
  }));
  EXPECT_TRUE(timer.is_pending());
  ASSERT_TRUE(wait_for([&] { return runs == 1; }));
  EXPECT_GE(ran - asked, milliseconds(50));
  EXPECT_FALSE(timer.is_pending());
  // A later call with the same delay runs on the same thread after any
  // repeat of the first would have: once it ran, the first ran only once.
  std::atomic<int> later{0};
  ASSERT_TRUE(timer.schedule([&] { ++later; }));
  ASSERT_TRUE(wait_for([&] { return later == 1; }));
  EXPECT_EQ(runs, 1);
}

TEST(DelayedCallTest, ANewCallReplacesThePendingOne) {
  delayed_call timer(milliseconds(100));
  std::atomic<int> first{0}, second{0};
  timer.schedule([&] { ++first; });
  timer.schedule([&] { ++second; });
  ASSERT_TRUE(wait_for([&] { return second == 1; }));
  // Scheduled earlier with the same delay, a kept first call would have run
  // before the second.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(DelayedCallTest, ACallMayScheduleTheNext) {
  delayed_call timer(milliseconds(10));
  std::atomic<int> runs{0};
  std::function<void()> again = [&] {
    if (++runs < 3) timer.schedule(again);
  };
  timer.schedule(again);
  ASSERT_TRUE(wait_for([&] { return runs == 3; }));
}

TEST(DelayedCallTest, ShutdownDropsThePendingCallAndJoins) {
  std::atomic<int> runs{0};
  {
    delayed_call timer(std::chrono::seconds(30));
    ASSERT_TRUE(timer.schedule([&] { ++runs; }));
    timer.shutdown();  // returns without waiting for the 30 seconds
    EXPECT_FALSE(timer.is_pending());
    EXPECT_FALSE(timer.schedule([&] { ++runs; }));
    timer.shutdown();
  }
  // The destructor alone also wakes and joins the thread.
  {
    delayed_call timer(std::chrono::seconds(30));
    timer.schedule([&] { ++runs; });
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace core2
