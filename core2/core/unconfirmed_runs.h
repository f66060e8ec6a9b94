// core2::unconfirmed_runs: the library's record of the runs whose time was
// not confirmed yet, and the re-dating of what they stamped once a
// measurement tells the device's time (core/clock_correction.h keeps the
// process's run; tests that play several devices in one process call it
// on their own libraries).
//
// A run is a row of "unconfirmed_runs" (dbschema/triggers.h): its
// change-log rows follow a position (up to the next run's, or the position
// a merge ended it at), it ran in one boot, its device's time was the
// boot-time clock plus a delta, and the library's newest confirmed time
// when it began is kept. The triggers unconfirmed_field_times_trigger and
// unconfirmed_namings_trigger record which field times and which
// playlists' naming times the open run stamps (the latter kept past the
// playlist's deletion, which records the naming time it knew).
//
//   orm::transaction t(db);
//   std::int64_t run = 0;
//   unconfirmed_runs::open(db, last_position, boot, clock.steady_delta_ms(), nullptr, run);
//   ...
//   unconfirmed_runs::redate(db, {boot, delta_ms, now, run, shift});  // in one transaction
//
// Threads: every function works on the connection it is given, on that
// connection's thread, inside the caller's write transaction.
#ifndef HARMOVANTA_CORE2_CORE_UNCONFIRMED_RUNS_H_
#define HARMOVANTA_CORE2_CORE_UNCONFIRMED_RUNS_H_

#include <cstdint>
#include <string>

#include "orm/status.h"

namespace orm {
class dbo;
}

namespace core2 {
namespace unconfirmed_runs {

// The boot this process runs in: the kernel's boot id, which changes at
// every boot, as the boot-time clock starts again. Empty when unknown.
const std::string& this_boot();

// Stamps an older program marked unconfirmed without records of its runs:
// the change-log rows after `first_position` up to `last_position` (-1:
// the end of the log), and the field times from `start_seconds` on of the
// songs those rows name.
struct legacy_mark {
  std::int64_t first_position = 0;
  std::int64_t last_position = -1;
  std::int64_t start_seconds = 0;
};

// Records a run that starts unconfirmed: its change-log rows follow
// `position`, its device's time is the boot-time clock plus `delta_ms`,
// in `boot`. The open run before it ends at `position`; a `legacy` mark
// becomes a run of an unknown boot first. Its id goes to `id`.
orm::status open(orm::dbo& db, std::int64_t position, const std::string& boot,
                 std::int64_t delta_ms, const legacy_mark* legacy, std::int64_t& id);

// The open run stamps no more: its rows end at `last_position` (a merge
// of other devices' times begins there).
orm::status close_open(orm::dbo& db, std::int64_t last_position);

// How many runs are recorded (into `count`).
orm::status count(orm::dbo& db, std::int64_t& count);

// Drops every record: an older program confirmed those runs.
orm::status forget(orm::dbo& db);

// What a measurement told.
struct measured_time {
  std::string boot;                // the boot it was taken in
  std::int64_t delta_ms = 0;       // the device's time minus the boot-time clock, now known
  std::int64_t now = 0;            // the measured now, seconds
  std::int64_t current = 0;        // the run of the measuring process (0: none)
  std::int64_t current_shift = 0;  // how far its time was off, seconds
};

// Re-dates the stamps of every recorded run, each by its own error, and
// brings every time of the library later than the measured now back to it;
// then drops the records. A run of the measurement's boot was off by the
// difference of the deltas; a run of another boot (or an unknown one) by
// what nobody can know: its stamps keep their order and come just after
// the newest confirmed time the library held when it began (and after the
// runs before it), never past now.
orm::status redate(orm::dbo& db, const measured_time& m);

}  // namespace unconfirmed_runs
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_UNCONFIRMED_RUNS_H_
