// core2::clock_correction: the device clock's correction (orm/device_clock.h)
// kept from run to run, and the stamps made before a measurement confirmed
// the device's time.
//
// Each run starts with the correction the last measurement left (the
// persisted setting device_clock_offset_ms), so that a device that starts
// without the web service still stamps its changes on the service's scale
// as well as it can. That time is a claim: until the run's first
// measurement what the device stamps is unconfirmed. The library records
// each such run ("unconfirmed_runs": where its change-log rows begin, the
// boot it ran in, the device's time minus the boot-time clock, the newest
// confirmed time the library held when it began), the field times it
// stamped ("unconfirmed_field_times") and the playlists it named
// ("unconfirmed_namings"), both kept by triggers. The
// persisted setting device_clock_unconfirmed marks, for older programs,
// that such runs exist.
//
// The first measurement re-dates only those stamps, each run by its own
// error: a run of this boot was off by the difference between its offset
// from the boot-time clock and the measured one; the current run by the
// measurement itself; a run of another boot by what nobody can know, so
// its stamps keep their order and come just after the newest confirmed
// time the library held when it began (and after the runs before it),
// beating no confirmed change. None goes past the measured now, and any
// time of the library in the future of it (an earlier program's, whose
// clock was ahead) comes back to it. The measurement is taken only with
// the re-dating, in one transaction under the library's write lock: when
// that cannot be done (the library busy past the busy timeout, a failing
// statement) the device's time stays as it was, unconfirmed, and the next
// reply tries again. Until then the device does not give its stamps to
// peers (confirmed(): the feeder and the sync commands wait for it). When
// a measurement, or a step of the system clock, moves the correction, the
// setting follows.
//
// A merge brings other devices' times: a merge into a library whose time
// is not confirmed (only tools do that) ends the run at its start.
//
//   clock_correction::restore(db, created);  // dbo_manager, the start-up connection
//   clock_correction::note_service_time(date, sent_ms, received_ms);  // each reply
//   if (!clock_correction::confirmed()) ...;  // before serving or merging a diff
//
// Threads: restore runs once, on the start-up thread, before other threads
// use the library; the others may be called from any thread, and work on
// the calling thread's library connection (never with a lock held).
#ifndef HARMOVANTA_CORE2_CORE_CLOCK_CORRECTION_H_
#define HARMOVANTA_CORE2_CORE_CLOCK_CORRECTION_H_

#include <cstdint>

namespace orm {
class dbo;
}

namespace core2 {
namespace clock_correction {

// Puts the kept correction in use and records this run as unconfirmed,
// after the runs still recorded: its stamps begin after the end of the
// change log (its start when `created`, the library being new).
void restore(orm::dbo& db, bool created = false);

// A reply stated the service's time (see orm::device_clock::note_service_time;
// `sent_ms` and `received_ms` by its steady_ms): measures the process's
// clock, keeps a moved correction and, at the run's first measurement,
// re-dates the unconfirmed stamps (the measurement counts only once they
// are).
void note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                       std::int64_t received_ms);

// Whether the device's time is confirmed in this run (always, in a process
// without a library): its stamps may then be given to peers and merged
// with theirs.
bool confirmed();

// A merge into the library begins on `db` (whose change log ends at
// `last_position` before it): rows from here on are not all this device's
// own, so a later first measurement re-dates none of them.
void note_merge(orm::dbo& db, std::int64_t last_position);

// How far the run's first measurement moved this run's unconfirmed stamps,
// in seconds (0 when it did not); tests.
std::int64_t first_shift_seconds();

}  // namespace clock_correction
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_CLOCK_CORRECTION_H_
