/*
 * Exercises the C mutex, condition and thread-start functions with real threads. The waiting tests
 * share one pattern: flags and counters change under the mutex, each wait sits in a loop that
 * rechecks them, and a signal follows each change a waiter looks for, so a spurious wakeup or an
 * early signal cannot upset the result. Started threads are not joined, so their test watches an
 * atomic counter instead.
 */
#include "utils/thread_primitives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPrimitivesTest, MutexIsRecursiveForItsOwner) {
  mutex_t m = nullptr;
  ASSERT_NE(mutex_create(&m), nullptr);
  EXPECT_EQ(mutex_lock(m), 0);
  EXPECT_EQ(mutex_lock(m), 0);
  EXPECT_EQ(mutex_unlock(m), 0);
  EXPECT_EQ(mutex_unlock(m), 0);
  // Two locks need two unlocks: were the mutex still held, this thread would block and the join
  // would not return.
  std::thread other([m] {
    EXPECT_EQ(mutex_lock(m), 0);
    EXPECT_EQ(mutex_unlock(m), 0);
  });
  other.join();
  EXPECT_EQ(mutex_destroy(m), 0);
}

// A broadcast given once every waiter is inside cond_wait wakes all of them,
// and each returns holding the mutex.
TEST(ThreadPrimitivesTest, BroadcastWakesEveryWaiter) {
  constexpr int kWaiters = 8;
  mutex_t m = nullptr;
  ASSERT_NE(mutex_create(&m), nullptr);
  cond_t wake, progress;
  cond_init(&wake);
  cond_init(&progress);
  int waiting = 0, woken = 0;
  bool go = false;
  // Both change under the mutex, so the maximum stays 1 unless two woken threads are in that
  // section at once.
  int holders = 0, max_holders = 0;

  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      mutex_lock(m);
      ++waiting;
      cond_signal(&progress);
      while (!go) cond_wait(&wake, m);
      max_holders = std::max(max_holders, ++holders);  // we hold the mutex here
      ++woken;
      --holders;
      cond_signal(&progress);
      mutex_unlock(m);
    });
  }
  mutex_lock(m);
  while (waiting < kWaiters) cond_wait(&progress, m);
  // Each waiter counted itself under the mutex and let go of it only inside cond_wait, so none can
  // miss this broadcast.
  go = true;
  cond_broadcast(&wake);
  while (woken < kWaiters) cond_wait(&progress, m);
  mutex_unlock(m);
  for (auto& t : threads) t.join();

  EXPECT_EQ(woken, kWaiters);
  EXPECT_EQ(max_holders, 1);
  cond_destroy(&wake);
  cond_destroy(&progress);
  mutex_destroy(m);
}

// A timed wait without a signal returns once its time has passed on the
// monotonic clock; a signal ends a long one, holding the mutex again.
TEST(ThreadPrimitivesTest, TimedWaitEndsWithItsTimeOrASignal) {
  mutex_t m = nullptr;
  ASSERT_NE(mutex_create(&m), nullptr);
  cond_t c;
  cond_init(&c);

  mutex_lock(m);
  const auto began = std::chrono::steady_clock::now();
  // A result of 0 may be a spurious wakeup, so the wait is repeated, each time with a new 20 ms,
  // until one times out.
  int timed_out = 0;
  while (timed_out == 0) timed_out = cond_wait_ms(&c, m, 20);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(20));
  mutex_unlock(m);

  bool waiting = false, signalled = false;
  std::thread signaller([&] {
    mutex_lock(m);
    while (!waiting) cond_wait(&c, m);
    signalled = true;
    cond_broadcast(&c);
    mutex_unlock(m);
  });
  mutex_lock(m);
  waiting = true;
  // Wakes the signaller if it already waits; if it comes later, it sees the flag and does not
  // wait.
  cond_broadcast(&c);
  int result = 0;
  while (!signalled && result == 0) result = cond_wait_ms(&c, m, 600000);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(signalled);
  mutex_unlock(m);
  signaller.join();
  cond_destroy(&c);
  mutex_destroy(m);
}

struct start_probe {
  std::atomic<int> runs{0};
  std::atomic<void*> seen{nullptr};
};

unsigned probe_thread(void* arg) {
  auto* probe = static_cast<start_probe*>(arg);
  probe->seen = arg;
  // The last use of the probe: once all runs are counted, the test may return and its stack frame
  // is gone.
  probe->runs.fetch_add(1);
  return 0;
}

TEST(ThreadPrimitivesTest, ThreadStartRunsFunctionWithItsArgumentAndGivesDistinctIds) {
  start_probe probe;
  std::set<unsigned long> ids;
  constexpr int kThreads = 16;
  for (int i = 0; i < kThreads; ++i) {
    unsigned long id = thread_start(probe_thread, &probe);
    EXPECT_NE(id, 0u);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads));
  while (probe.runs.load() < kThreads) std::this_thread::yield();
  EXPECT_EQ(probe.seen.load(), &probe);
}

}  // namespace
