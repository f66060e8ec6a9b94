// Compiled by clang alone, with its thread-safety analysis as errors (see
// utils/CMakeLists.txt): clean as it is, and red when UNGUARDED_READ is
// defined, which reads a guarded member without its lock. Shows that the
// annotated mutex and guard are seen by the analysis.
#include <condition_variable>

#include "utils/mutex.h"

namespace {

class counter {
 public:
  void add() {
    core2::mutex_guard guard(_mutex);
    ++_count;
    _changed.notify_all();
  }

  int wait_for(int n) {
    core2::mutex_guard guard(_mutex);
    _changed.wait(guard.native(), [&]() REQUIRES(_mutex) { return _count >= n; });
    return _count;
  }

  int take_if_free() {
    if (!_mutex.try_lock()) return -1;
    core2::mutex_guard guard(_mutex, std::adopt_lock);
    return bump_locked();
  }

  int read_around_call_out() {
    core2::mutex_guard guard(_mutex);
    int before = _count;
    guard.unlock();
    call_out();
    guard.lock();
    return _count - before;
  }

#ifdef UNGUARDED_READ
  int unguarded() { return _count; }
#endif

 private:
  int bump_locked() REQUIRES(_mutex) { return ++_count; }
  void call_out() EXCLUDES(_mutex) {}

  core2::mutex _mutex;
  std::condition_variable _changed;
  int _count GUARDED_BY(_mutex) = 0;
};

}  // namespace

int main() {
  counter c;
  c.add();
  return c.wait_for(1) + c.take_if_free() + c.read_around_call_out();
}
