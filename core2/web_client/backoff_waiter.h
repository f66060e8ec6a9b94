// core2::backoff_waiter: how the communication manager's retrying worker
// waits between attempts. The program uses steady_backoff_waiter, which
// really waits; tests put in a waiter of their own so that they never sleep.
//
// Threads: `wait` is called by the retrying worker only; `interrupt` by the
// thread that stops the manager, at any moment.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_BACKOFF_WAITER_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_BACKOFF_WAITER_H_

#include <chrono>
#include <condition_variable>

#include "utils/mutex.h"

namespace core2 {

class backoff_waiter {
 public:
  virtual ~backoff_waiter();

  // Returns after `delay`, or at once when `interrupt` has been called
  // (before or during the wait).
  virtual void wait(std::chrono::milliseconds delay) = 0;
  // Ends the wait in progress and makes every later wait return at once.
  virtual void interrupt() = 0;
};

// Waits on the steady clock.
class steady_backoff_waiter : public backoff_waiter {
 public:
  void wait(std::chrono::milliseconds delay) EXCLUDES(_lock) override;
  void interrupt() EXCLUDES(_lock) override;

 private:
  mutex _lock;
  std::condition_variable _interrupted_signal;
  bool _interrupted GUARDED_BY(_lock) = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_BACKOFF_WAITER_H_
