// core2::mutex and core2::mutex_guard: a std::mutex and its scoped guard,
// annotated for clang's thread-safety analysis (utils/thread_annotations.h);
// core2::recursive_mutex and recursive_mutex_guard likewise, for the few
// locks that must be taken again by their holder (one a caller holds
// across calls back into the owner). The analysis does not model re-entry:
// each member function takes a recursive mutex as if it were plain, and one
// that runs while a caller may hold it already says so. Prefer `mutex`.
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

template <class Mutex>
class scoped_guard;

// A standard mutex type (std::mutex or std::recursive_mutex) the analysis
// sees as a lock.
template <class Native>
class CAPABILITY("mutex") annotated_mutex {
 public:
  annotated_mutex() = default;
  annotated_mutex(const annotated_mutex&) = delete;
  annotated_mutex& operator=(const annotated_mutex&) = delete;

  void lock() ACQUIRE() { _mutex.lock(); }
  void unlock() RELEASE() { _mutex.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return _mutex.try_lock(); }

 private:
  friend class scoped_guard<annotated_mutex>;
  Native _mutex;
};

using mutex = annotated_mutex<std::mutex>;
using recursive_mutex = annotated_mutex<std::recursive_mutex>;

template <class Mutex>
class SCOPED_CAPABILITY scoped_guard {
 public:
  explicit scoped_guard(Mutex& m) ACQUIRE(m) : _lock(m._mutex) {}
  // Takes over a mutex the caller locked (after a successful try_lock).
  scoped_guard(Mutex& m, std::adopt_lock_t) REQUIRES(m) : _lock(m._mutex, std::adopt_lock) {}
  ~scoped_guard() RELEASE() {}
  scoped_guard(const scoped_guard&) = delete;
  scoped_guard& operator=(const scoped_guard&) = delete;

  // Lets go of the mutex inside the guard's scope; the destructor then
  // leaves it alone unless `lock` took it again.
  void unlock() RELEASE() { _lock.unlock(); }
  void lock() ACQUIRE() { _lock.lock(); }

  // For std::condition_variable(_any)::wait, which lets go of the mutex and
  // takes it again before returning.
  auto& native() { return _lock; }

 private:
  std::unique_lock<decltype(Mutex::_mutex)> _lock;
};

using mutex_guard = scoped_guard<mutex>;
using recursive_mutex_guard = scoped_guard<recursive_mutex>;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_MUTEX_H_
