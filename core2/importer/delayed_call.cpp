#include "importer/delayed_call.h"

#include <utility>

namespace core2 {

bool delayed_call::schedule(std::function<void()> fn) {
  // The function replaced (or refused) is destroyed after the lock is let
  // go: what it holds may do work as it goes.
  std::function<void()> dropped = std::move(fn);
  mutex_guard hold(_lock);
  if (_stopped) return false;
  std::swap(_pending, dropped);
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
  std::function<void()> dropped;
  {
    mutex_guard hold(_lock);
    _stopped = true;
    std::swap(_pending, dropped);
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
    // Destroyed without the lock, as a dropped function is.
    fn = nullptr;
    hold.lock();
    _running = false;
  }
}

}  // namespace core2
