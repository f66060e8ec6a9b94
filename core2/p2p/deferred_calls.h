// core2::deferred_calls: the calls the peer-to-peer manager makes upward
// (the reports and callbacks of the services above it: stream ends, the
// listener, the transfers' finished callbacks) wait while the calling
// thread holds one of the manager's locks, and are made once that thread
// has let go of the last of them, on the same thread, in the order they
// were made. The library may call the manager back on the thread that
// called it (stopping a stream destroys it there), so a report can arise
// under the manager's lock; kept here, it reaches the services above
// without the lock, and each exactly once.
//
//   {
//     deferred_calls::guard held(_service_lock);
//     p2p_stop_stream_of(...);   // the destroy callback reports through
//                                // deferred_calls::run: the call is kept
//   }                            // made here, the lock released
//
// A call made outside every such guard runs at once. A kept call that
// runs may make calls itself (with or without a guard): they run after
// every call kept before them, once it has returned.
//
// Threads: each thread keeps its own calls; nothing is shared between
// threads.
#ifndef HARMOVANTA_CORE2_P2P_DEFERRED_CALLS_H_
#define HARMOVANTA_CORE2_P2P_DEFERRED_CALLS_H_

#include <functional>
#include <utility>

#include "utils/mutex.h"

namespace core2 {

class deferred_calls {
 public:
  // Holds `m` for its lifetime (or until unlock), and keeps the calling
  // thread's upward calls until it lets go; the kept calls are made after
  // the mutex is released.
  class SCOPED_CAPABILITY guard {
   public:
    explicit guard(mutex& m) ACQUIRE(m) : _mutex(m) {
      enter();
      _mutex.lock();
    }
    ~guard() RELEASE() {
      if (!_held) return;
      _mutex.unlock();
      leave();
    }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;

    // Lets go of the mutex inside the guard's scope and makes the calls
    // kept meanwhile (unless an outer guard of this thread still holds).
    void unlock() RELEASE() {
      _held = false;
      _mutex.unlock();
      leave();
    }

   private:
    mutex& _mutex;
    bool _held = true;
  };

  // Makes `call` now when this thread holds no guard, else when it lets go
  // of its last one.
  template <typename Call>
  static void run(Call&& call) {
    if (runs_now()) {
      call();
      return;
    }
    keep(std::function<void()>(std::forward<Call>(call)));
  }

 private:
  static void enter();
  // Makes the kept calls once this thread holds no guard, unless it is
  // making them already.
  static void leave();
  // No guard held, no kept call being made.
  static bool runs_now();
  static void keep(std::function<void()> call);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_DEFERRED_CALLS_H_
