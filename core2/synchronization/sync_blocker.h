// core2::sync_blocker: one sync blocker, held for as long as the object
// holds it. Imports, clean-ups, upload passes, database diffs and merges
// keep library sync from starting while they run by holding one (see
// synchronization_manager.h: sync is allowed while no blocker is out).
//
//   sync_blocker blocker(sync_blocker::taking::if_allowed);
//   if (!blocker.held()) return;  // someone else blocks sync now
//   ... write the diff ...
//   // given back as `blocker` goes, on every path
//
// A blocker taken `always` is taken whether or not sync is blocked
// already; one taken `if_allowed` only while sync is allowed (otherwise it
// holds nothing). Moving hands the blocker on; the moved-from object holds
// nothing. give_back() gives it back before the object goes.
//
// Some work ends later than the code that began it: an import or an upload
// check opens a pass that the library cleaner ends, after the web service
// has answered. Such work leaves its blocker to the pass
// (leave_to_pass()), and the stage that ends a pass takes one of the
// blockers left so with adopt_pass(), which holds nothing when none is
// left, so that no blocker is given back that was not taken.
//
// Threads: an object belongs to one thread at a time; blockers may be
// taken and given back on any thread.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_BLOCKER_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_BLOCKER_H_

namespace core2 {

class sync_blocker {
 public:
  enum class taking { always, if_allowed };

  explicit sync_blocker(taking how);
  // Holds nothing.
  sync_blocker() : _held(false) {}
  ~sync_blocker();
  sync_blocker(sync_blocker&& other) noexcept;
  sync_blocker& operator=(sync_blocker&& other) noexcept;
  sync_blocker(const sync_blocker&) = delete;
  sync_blocker& operator=(const sync_blocker&) = delete;

  bool held() const { return _held; }
  // Gives the blocker back now; nothing when none is held.
  void give_back();

  // Leaves the blocker out for the stage that ends the pass; the object
  // holds nothing afterwards.
  void leave_to_pass();
  // One of the blockers left to passes, or nothing when none is left.
  static sync_blocker adopt_pass();

 private:
  struct adopted {};
  explicit sync_blocker(adopted) : _held(true) {}

  bool _held;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_BLOCKER_H_
