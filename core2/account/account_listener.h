// core2::account_listener: what the device login tells the core above it
// (the core facade): the login's challenge was answered trusted, so the
// library is registered with the web service.
//
// The core facade hands its listener in (slot().set) before the core
// starts and takes it back at exit; until then a call logs and does
// nothing.
//
// Threads: called on a communication worker, with no lock held.
#ifndef HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_LISTENER_H_
#define HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_LISTENER_H_

#include "utils/listener_slot.h"

namespace core2 {

class account_listener {
 public:
  virtual ~account_listener() = default;
  // Posts the start-up commands of a trusted device for database `db_id`.
  virtual void post_library_registration(int db_id) = 0;

  static listener_slot<account_listener>& slot() { return process_wide_slot<account_listener>(); }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_LISTENER_H_
