// core2::mutex and core2::mutex_guard: a std::mutex and its scoped guard,
// annotated for clang's thread-safety analysis (utils/thread_annotations.h).
// libstdc++'s own mutex and guards carry no annotations, so members guarded
// by a std::mutex cannot be checked.
//
// `mutex_guard` holds the mutex from construction to destruction; `unlock`
// and `lock` let it go and take it again inside its scope (to call out
// without the lock), and `native` lends the std::unique_lock beneath to a
// std::condition_variable. A wait predicate that reads guarded members is
// a lambda marked REQUIRES(the mutex).
//
// Thread safety: as std::mutex.
#ifndef HARMOVANTA_CORE2_UTILS_MUTEX_H_
#define HARMOVANTA_CORE2_UTILS_MUTEX_H_

#include <mutex>

#include "utils/thread_annotations.h"

namespace core2 {

class CAPABILITY("mutex") mutex {
 public:
  mutex() = default;
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  void lock() ACQUIRE() { _mutex.lock(); }
  void unlock() RELEASE() { _mutex.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return _mutex.try_lock(); }

 private:
  friend class mutex_guard;
  std::mutex _mutex;
};

class SCOPED_CAPABILITY mutex_guard {
 public:
  explicit mutex_guard(mutex& m) ACQUIRE(m) : _lock(m._mutex) {}
  // Takes over a mutex the caller locked (after a successful try_lock).
  mutex_guard(mutex& m, std::adopt_lock_t) REQUIRES(m) : _lock(m._mutex, std::adopt_lock) {}
  ~mutex_guard() RELEASE() {}
  mutex_guard(const mutex_guard&) = delete;
  mutex_guard& operator=(const mutex_guard&) = delete;

  // Lets go of the mutex inside the guard's scope; the destructor then
  // leaves it alone unless `lock` took it again.
  void unlock() RELEASE() { _lock.unlock(); }
  void lock() ACQUIRE() { _lock.lock(); }

  // For std::condition_variable::wait, which lets go of the mutex and takes
  // it again before returning.
  std::unique_lock<std::mutex>& native() { return _lock; }

 private:
  std::unique_lock<std::mutex> _lock;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_MUTEX_H_
