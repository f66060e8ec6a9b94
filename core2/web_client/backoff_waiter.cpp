#include "web_client/backoff_waiter.h"

namespace core2 {

backoff_waiter::~backoff_waiter() = default;

void steady_backoff_waiter::wait(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> guard(_lock);
  _interrupted_signal.wait_for(guard, delay, [this] { return _interrupted; });
}

void steady_backoff_waiter::interrupt() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    _interrupted = true;
  }
  _interrupted_signal.notify_all();
}

}  // namespace core2
