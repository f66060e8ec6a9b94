/*
 * Checks that timer commands waiting together in an async_queue merge into one run that carries
 * the union of their flags. A gate command occupies the worker while three start_timer_command
 * objects are posted, and a lowest-priority command then signals that they are finished. Test and
 * worker share one mutex, one condition variable and three bools. The result is read from the
 * synchronization_manager singleton and from captured stdout.
 */
#include "synchronization/start_timer_command.h"

#include <gtest/gtest.h>

#include <chrono>

#include <condition_variable>
#include <mutex>
#include <string>

#include "async_queue/async_queue.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

// Holds the worker until released, so that later posts stay pending.
class gate_command : public sequential_command {
 public:
  gate_command(std::mutex& m, std::condition_variable& cv, bool& open, bool& entered)
      : sequential_command(didDefault, 1000), _m(m), _cv(cv), _open(open), _entered(entered) {}
  void execute() override {
    std::unique_lock<std::mutex> lock(_m);
    _entered = true;
    _cv.notify_all();
    // Waiting releases the mutex, so the test can lock it to see entered and set open; the
    // predicate also covers spurious wakeups.
    _cv.wait(lock, [&] { return _open; });
  }

 private:
  std::mutex& _m;
  std::condition_variable& _cv;
  bool& _open;
  bool& _entered;
};

// Runs after everything of higher priority and says so.
class last_command : public sequential_command {
 public:
  last_command(std::mutex& m, std::condition_variable& cv, bool& done)
      : sequential_command(didDefault, -1000), _m(m), _cv(cv), _done(done) {}
  void execute() override {
    std::lock_guard<std::mutex> lock(_m);
    _done = true;
    _cv.notify_all();
  }

 private:
  std::mutex& _m;
  std::condition_variable& _cv;
  bool& _done;
};

TEST(StartTimerCommandTest, CoalescedCommandsKeepEveryFlag) {
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  enable_info_log();
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  bool done = false;
  ::testing::internal::CaptureStdout();
  {
    // Declared after the mutex, condition variable and flags, so it is destroyed before them; the
    // queued commands hold references to all of these.
    async_queue queue;
    queue.add_sequential(new gate_command(m, cv, open, entered));
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    queue.add_discardable(new start_timer_command(1));
    queue.add_discardable(new start_timer_command(2));
    // The repeated 2 tells a union from a sum: 1 | 2 | 2 is 3, while adding would give 5.
    queue.add_discardable(new start_timer_command(2));
    queue.add_sequential(new last_command(m, cv, done));
    {
      std::unique_lock<std::mutex> lock(m);
      open = true;
      cv.notify_all();
      // The gate can leave its wait only once this wait gives up the mutex.
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    }
    queue.stop();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Only the last command ran, with the flags of all three.
  EXPECT_EQ(synchronization_manager::instance().timer_flags(), 3);
  // The newline in the pattern pins the whole number, so a value such as 30 would not match.
  EXPECT_NE(out.find("start_timer: flag = 3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("start_timer: flag = 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("start_timer: flag = 2\n"), std::string::npos) << out;
  EXPECT_EQ(synchronization_manager::instance().timer_delay(),
            synchronization_manager::default_delay);
}

}  // namespace
}  // namespace core2
