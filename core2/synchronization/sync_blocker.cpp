/*
 * Keeps in one bool whether this object still owes the manager a blocker; giving back, leaving to
 * a pass and moving away all clear it, so one taken blocker is not returned twice.
 */
#include "synchronization/sync_blocker.h"

#include "synchronization/synchronization_manager.h"

namespace core2 {

sync_blocker::sync_blocker(taking how) : _held(false) {
  synchronization_manager& sync = synchronization_manager::instance();
  if (how == taking::if_allowed) {
    _held = sync.try_allow_sync(false);
  } else {
    sync.allow_sync(false);
    _held = true;
  }
}

sync_blocker::~sync_blocker() { give_back(); }

sync_blocker::sync_blocker(sync_blocker&& other) noexcept : _held(other._held) {
  other._held = false;
}

sync_blocker& sync_blocker::operator=(sync_blocker&& other) noexcept {
  if (this != &other) {
    // The blocker already held goes back first: overwriting the flag would lose it, and sync would
    // stay blocked.
    give_back();
    _held = other._held;
    other._held = false;
  }
  return *this;
}

void sync_blocker::give_back() {
  if (!_held) return;
  _held = false;
  synchronization_manager::instance().allow_sync(true);
}

void sync_blocker::leave_to_pass() {
  if (!_held) return;
  _held = false;
  synchronization_manager::instance().leave_blocker_to_pass();
}

sync_blocker sync_blocker::adopt_pass() {
  if (synchronization_manager::instance().adopt_pass_blocker()) return sync_blocker(adopted{});
  return sync_blocker();
}

}  // namespace core2
