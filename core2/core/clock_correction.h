// core2::clock_correction: the device clock's correction (orm/device_clock.h)
// kept from run to run, and what a run stamped before it measured it.
//
// Each run starts with the correction the last measurement left (the
// persisted setting device_clock_offset_ms), so that a device that starts
// without the web service still stamps its changes on the service's scale.
// When a measurement moves the correction, the setting follows. When the
// run's first measurement moves it, what this run stamped before it is
// shifted by the difference: the change log's times (rows after the
// position the run began at), the songs' field times and the playlists'
// naming times, each only where the time is the run's own (from the run's
// start on). A merge brings other devices' times: the rows it writes, and
// all rows after it, are left as they are (the shift covers what came
// before the run's first merge).
//
//   clock_correction::restore(db);  // dbo_manager, the start-up connection
//   clock_correction::note_service_time(date, sent_ms, received_ms);  // each reply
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

// Puts the kept correction in use and notes where this run begins: the
// end of the change log and the device's time now.
void restore(orm::dbo& db);

// A reply stated the service's time (see orm::device_clock::note_service_time):
// measures the process's clock, keeps a moved correction and shifts what
// the run stamped before its first measurement.
void note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                       std::int64_t received_ms);

// A merge into the library begins on `db` (whose change log ends at
// `last_position` before it): rows from here on are not all this device's
// own, so a later first measurement shifts none of them.
void note_merge(orm::dbo& db, std::int64_t last_position);

// How far the run's first measurement shifted the run's stamps, in seconds
// (0 when it did not); tests.
std::int64_t first_shift_seconds();

}  // namespace clock_correction
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_CLOCK_CORRECTION_H_
