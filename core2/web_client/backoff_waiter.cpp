/*
 * A timed wait on a flag that is set once and never cleared, so an interrupt that comes before the
 * wait still counts.
 */
#include "web_client/backoff_waiter.h"

namespace core2 {

backoff_waiter::~backoff_waiter() = default;

void steady_backoff_waiter::wait(std::chrono::milliseconds delay) {
  mutex_guard guard(_lock);
  // The predicate keeps spurious wake-ups from shortening the delay.
  _interrupted_signal.wait_for(guard.native(), delay,
                               [this]() REQUIRES(_lock) { return _interrupted; });
}

void steady_backoff_waiter::interrupt() {
  {
    mutex_guard guard(_lock);
    _interrupted = true;
  }
  _interrupted_signal.notify_all();
}

}  // namespace core2
