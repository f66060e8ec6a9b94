// core2::upload_listener: what the upload of the library's songs tells the
// cleaner above it: a pass of uploads ended, so the library is cleaned
// (the cleaner gives the pass's sync blocker back).
//
// The core facade hands the cleaner in (slot().set) before the core
// starts and takes it back at exit; until then a call logs and does
// nothing.
//
// Threads: called on the async queue's worker or a communication worker,
// with no lock held.
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_LISTENER_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_LISTENER_H_

#include "utils/listener_slot.h"

namespace core2 {

class upload_listener {
 public:
  virtual ~upload_listener() = default;
  // Starts a clean-up of the library `db_id` (cleaner::start).
  virtual void start_cleaner(int db_id) = 0;

  static listener_slot<upload_listener>& slot() { return process_wide_slot<upload_listener>(); }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_LISTENER_H_
