#include "importer/delayed_call.h"

#include <utility>

namespace core2 {

bool delayed_call::schedule(std::function<void()> fn) {
  mutex_guard hold(_lock);
  if (_stopped) return false;
  _pending = std::move(fn);
  _due = std::chrono::steady_clock::now() + _delay;
  if (!_thread.joinable()) _thread = std::thread(&delayed_call::run, this);
  _wake.notify_all();
  return true;
}

bool delayed_call::is_pending() {
  mutex_guard hold(_lock);
  return static_cast<bool>(_pending);
}

bool delayed_call::is_idle() {
  mutex_guard hold(_lock);
  return !_pending && !_running;
}

void delayed_call::shutdown() {
  std::thread worker;
  {
    mutex_guard hold(_lock);
    _stopped = true;
    _pending = nullptr;
    worker = std::move(_thread);
    _wake.notify_all();
  }
  if (worker.joinable()) worker.join();
}

void delayed_call::run() {
  mutex_guard hold(_lock);
  while (!_stopped) {
    if (!_pending) {
      _wake.wait(hold.native());
      continue;
    }
    if (_wake.wait_until(hold.native(), _due) != std::cv_status::timeout) continue;
    // Re-checked: the call may have been dropped, or re-armed later.
    if (_stopped || !_pending || std::chrono::steady_clock::now() < _due) continue;
    std::function<void()> fn = std::move(_pending);
    _pending = nullptr;
    _running = true;
    hold.unlock();
    fn();
    hold.lock();
    _running = false;
  }
}

}  // namespace core2
