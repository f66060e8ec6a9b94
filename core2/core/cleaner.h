// core2::cleaner: removes songs whose files have gone from this machine, and
// artworks that no song uses any more, on a thread of its own.
//
// A clean-up holds one sync blocker, which the caller took before start
// (synchronization_manager::allow_sync(false)); the cleaner gives it back
// when the clean-up ends, or at once when start does not start one.
//
// So far only the entry point exists: no handler can be registered yet, so
// start never starts a clean-up and only gives the sync blocker back.
//
//   cleaner::instance().start(didDefault);
//
// Threads: every member may be called from any thread.
#ifndef HARMOVANTA_CORE2_CORE_CLEANER_H_
#define HARMOVANTA_CORE2_CORE_CLEANER_H_

#include "core/database_id.h"

namespace core2 {

class cleaner {
 public:
  // The process-wide cleaner, created on first use.
  static cleaner& instance();

  // Starts a clean-up of database `db_id` unless one runs or no handler is
  // registered; then it only gives the caller's sync blocker back.
  void start(int db_id);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_CLEANER_H_
