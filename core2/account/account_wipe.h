// core2::run_wipe: the statements a device runs to forget an account (at
// logout, account_manager::forget_account, and when the web service no
// longer knows the device, forget_void_account), in order, inside the
// caller's write transaction on `db`. A null step brings the playlists'
// song counts up to date. Each failed step is logged as
// "<who>: <step>: <reason>".
//
//   orm::transaction t(db);
//   const orm::status wiped = run_wipe(db, "forget_void_account", kSteps, wipe_stops_at_failure);
//   if (!wiped.ok()) t.rollback(wiped);
//
// Threads: on the thread that owns `db`.
#ifndef HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_WIPE_H_
#define HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_WIPE_H_

#include <cstddef>

#include "orm/dbo.h"
#include "orm/status.h"

namespace core2 {

enum wipe_failure_policy {
  wipe_stops_at_failure,  // the first failed step ends the run
  wipe_takes_every_step,  // each step runs whatever the one before answered
};

// The status of the first failed step, or ok.
orm::status run_wipe(orm::dbo& db, const char* who, const char* const* steps, std::size_t count,
                     wipe_failure_policy policy);

template <std::size_t N>
orm::status run_wipe(orm::dbo& db, const char* who, const char* const (&steps)[N],
                     wipe_failure_policy policy) {
  return run_wipe(db, who, steps, N, policy);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_WIPE_H_
