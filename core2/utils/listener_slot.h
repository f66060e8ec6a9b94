// core2::listener_slot<Listener>: where a lower service keeps a listener of
// a service above it, which it tells or asks without linking it.
//
// The lower library declares the listener (an interface of its own); the
// core facade makes the upper service, which implements it, and hands it
// in through the lower service's setter before the core starts; the
// facade takes it back before the services it wired are destroyed at
// exit. A call before the wiring (a test that did not wire it) or after
// the take-back logs what was skipped and does what the missing service
// would: the caller gets null from get().
//
//   listener_slot<p2p_listener> _listener;
//   if (p2p_listener* l = _listener.get("notify_p2p")) l->notify_p2p(code);
//
// A listener whose callers are made on the fly (commands, reply handlers)
// has no holder to keep it: its interface offers the never-destroyed slot
// of process_wide_slot<L>() instead.
//
// scoped_listener hands a listener in for its own lifetime (a test's fake).
//
// Thread safety: every member may be called from any thread. No lock is
// held while the caller calls the listener it got.
#ifndef HARMOVANTA_CORE2_UTILS_LISTENER_SLOT_H_
#define HARMOVANTA_CORE2_UTILS_LISTENER_SLOT_H_

#include <atomic>

#include "utils/log.h"

namespace core2 {

template <typename Listener>
class listener_slot {
 public:
  listener_slot() = default;
  listener_slot(const listener_slot&) = delete;
  listener_slot& operator=(const listener_slot&) = delete;

  // Null takes the listener back.
  void set(Listener* listener) { _listener.store(listener, std::memory_order_release); }
  bool is_set() const { return _listener.load(std::memory_order_acquire) != nullptr; }

  // The listener, or null after logging that the call `what` was skipped.
  Listener* get(const char* what) const {
    Listener* listener = _listener.load(std::memory_order_acquire);
    if (listener == nullptr) write_log("listener_slot: %s: no listener, skipped", what);
    return listener;
  }

 private:
  std::atomic<Listener*> _listener{nullptr};
};

// The process-wide slot of `Listener`; never destroyed, so that it may be
// read while the process exits.
template <typename Listener>
listener_slot<Listener>& process_wide_slot() {
  static auto* the_slot = new listener_slot<Listener>;
  return *the_slot;
}

template <typename Listener>
class scoped_listener {
 public:
  scoped_listener(listener_slot<Listener>& slot, Listener& listener) : _slot(slot) {
    _slot.set(&listener);
  }
  ~scoped_listener() { _slot.set(nullptr); }
  scoped_listener(const scoped_listener&) = delete;
  scoped_listener& operator=(const scoped_listener&) = delete;

 private:
  listener_slot<Listener>& _slot;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_LISTENER_SLOT_H_
