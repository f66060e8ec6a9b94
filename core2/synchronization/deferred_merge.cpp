/*
 * Runs a callback later, once sync is allowed, from one polling thread per request. A single
 * process-wide object keeps the threads, the count of waiting ones and the stop flag under one
 * lock; start adds a thread, and stop raises the flag, wakes the waiters and joins them. Stopping
 * is final: the flag is never lowered again.
 */
#include "synchronization/deferred_merge.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "synchronization/synchronization_manager.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

class deferred_merges {
 public:
  static deferred_merges& instance() {
    static deferred_merges merges;
    return merges;
  }

  void start(std::function<void()> repost) EXCLUDES(_lock) {
    mutex_guard guard(_lock);
    if (_stopping) return;
    ++_waiting;
    _threads.emplace_back([this, repost = std::move(repost)] { wait_and_repost(repost); });
  }

  void stop() EXCLUDES(_lock) {
    std::vector<std::thread> threads;
    {
      mutex_guard guard(_lock);
      _stopping = true;
      // Taken out under the lock but joined without it, because a waiting thread needs the lock to
      // see the flag and to lower the count.
      threads.swap(_threads);
    }
    _wake.notify_all();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

  int waiting() EXCLUDES(_lock) {
    mutex_guard guard(_lock);
    return _waiting;
  }

 private:
  void wait_and_repost(const std::function<void()>& repost) EXCLUDES(_lock) {
    bool allowed_now = false;
    for (;;) {
      // Asked without our lock: the manager takes its own.
      const bool allowed = synchronization_manager::instance().is_sync_allowed();
      mutex_guard lock(_lock);
      if (_stopping) break;
      if (allowed) {
        allowed_now = true;
        break;
      }
      // The predicate keeps a spurious wake-up from cutting the second short.
      _wake.wait_for(lock.native(), std::chrono::milliseconds(1000),
                     [this]() REQUIRES(_lock) { return _stopping; });
      if (_stopping) break;
    }
    {
      mutex_guard guard(_lock);
      --_waiting;
    }
    // Runs unlocked and no longer counted, so the re-post may itself defer again.
    if (allowed_now) repost();
  }

  mutex _lock;
  std::condition_variable _wake;
  std::vector<std::thread> _threads GUARDED_BY(_lock);
  int _waiting GUARDED_BY(_lock) = 0;
  bool _stopping GUARDED_BY(_lock) = false;
};

}  // namespace

void start_deferred_merge(std::function<void()> repost) {
  deferred_merges::instance().start(std::move(repost));
}

void stop_deferred_merges() { deferred_merges::instance().stop(); }

int waiting_deferred_merges() { return deferred_merges::instance().waiting(); }

}  // namespace core2
