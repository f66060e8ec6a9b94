// orm::device_clock: the clock with which this device stamps its library:
// every "now" of SQL on a connection opened through it (the change log's
// times, the songs' field times, the playlists' naming times), and the
// times a merge compares with those of other devices.
//
// Devices compare each other's times, so they must be on one scale. A
// device's own clock may be wrong by hours (a wrong time zone, a clock
// never set), and may be set or stepped while the program runs (a user
// putting it right, a time daemon, a system that keeps the hardware clock
// in local time). So the device's time is the web service's, measured at
// each call that the service answers with its time (the reply's "Date"),
// and between two measurements it follows a steady clock (for the
// program's clock the time since the machine booted, sleep included), not
// the time of day: a step of the system clock moves no stamp.
// system_step_ms tells how far the system clock was stepped since the
// last measurement, so that the kept correction can follow it.
//
// Until the run's first measurement the device runs with the correction
// an earlier run measured (restore_offset_ms; the library keeps it,
// core/clock_correction.h), or as the system clock when there is none:
// that time is a claim, not a measurement (measured() is false), and
// what is stamped with it is re-based by the first measurement. A
// measurement moves the device's time only when it disagrees by more than
// its own uncertainty (the "Date" counts whole seconds, and the reply
// takes its time to come), so that the times a device stamps do not
// jitter from call to call.
//
// The clock also never runs behind the latest time the library has taken
// from another device (note_seen, called by the merge): a device whose
// clock is behind and was never corrected still stamps what it does after
// a merge as no older than what it merged, so that its later edits are
// later.
//
// It works as an SQLite VFS that wraps the default VFS of its
// construction and answers only the current time itself; make_default
// makes it SQLite's default, so that the connections opened from then on
// use it. The program's library uses process() (installed by the
// connection manager before it opens the library); tests that play several
// devices in one process give each its own clock.
//
// Threads: every member may be called from any thread; the VFS is called
// by SQLite on the threads of its connections.
#ifndef HARMOVANTA_CORE2_ORM_DEVICE_CLOCK_H_
#define HARMOVANTA_CORE2_ORM_DEVICE_CLOCK_H_

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "orm/noncopyable.h"

namespace orm {

class device_clock : private noncopyable {
 public:
  // A clock reading in milliseconds.
  using reading = std::int64_t (*)();

  // The program's clock, registered under "harmovanta-device-clock" over
  // the default VFS of its first use, following the boot-time clock
  // between measurements. Never destroyed.
  static device_clock& process();

  // A clock of its own, registered (not as the default) under `name`
  // over the VFS named `base` (null: the one that is the default now),
  // following `steady` between measurements (null: the base VFS's time,
  // as a test's simulated clock that is never stepped). The connections
  // opened through it must be closed before it is destroyed.
  explicit device_clock(const std::string& name, const char* base = nullptr,
                        reading steady = nullptr);
  ~device_clock();

  // Makes this clock SQLite's default VFS: connections opened from now on
  // use it (those open keep theirs). False when SQLite refused it.
  bool make_default();
  const char* vfs_name() const { return _name.c_str(); }

  // The system clock (as the base VFS answers it), in milliseconds since
  // 1970.
  std::int64_t system_ms() const;
  // The steady clock the device's time follows, in milliseconds from an
  // origin of its own. Calls to the service are timed with it.
  std::int64_t steady_ms() const;
  // The device's time in milliseconds since 1970: the steady clock moved
  // onto the service's scale, and no earlier than the latest time seen.
  std::int64_t now_ms() const;
  std::int64_t now_seconds() const { return now_ms() / 1000; }

  // What a measurement did (or, from measure, would do) to the device's
  // time.
  struct measurement {
    bool valid = false;         // the reply stated a time that can be used
    bool first = false;         // the run's first measurement
    bool moved = false;         // the device's time moved
    std::int64_t shift_ms = 0;  // by how much (the service's time minus ours)
    std::int64_t delta_ms = 0;  // the device's time minus the steady clock, after it
  };
  // The service answered a call that left at `sent_ms` and whose reply came
  // at `received_ms` (both by steady_ms) with its time `service_seconds`
  // (whole seconds since 1970). A measurement that agrees with the
  // device's time within its uncertainty leaves it, the run's first too (a
  // restored correction then stays as it was).
  measurement note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                                std::int64_t received_ms);
  // The same in two steps, for a caller that must first make the stamps
  // of the time before it agree (core/clock_correction.h): measure answers
  // what the reply would do and changes nothing; take does it. Nothing
  // else may move the time in between.
  measurement measure(std::int64_t service_seconds, std::int64_t sent_ms,
                      std::int64_t received_ms) const;
  void take(const measurement& m);
  // The device's time minus the steady clock: constant between
  // measurements, so that within one boot a later measurement tells how
  // far off an earlier run's time was.
  std::int64_t steady_delta_ms() const { return _delta_ms.load(); }
  // The correction: how far the device's time is from the system clock
  // now. 0 until a first measurement or a restore (and while the system
  // clock is not stepped).
  std::int64_t offset_ms() const;
  // Whether this run has measured the device's time (set_offset_ms counts).
  bool measured() const { return _measured.load(); }
  // The device's time is the system clock moved by `offset`, as measured.
  void set_offset_ms(std::int64_t offset);
  // The correction an earlier run measured, in use until this run's first
  // measurement (which does not count as one).
  void restore_offset_ms(std::int64_t offset);
  // How far the system clock was set or stepped against the steady clock
  // since the device's time was last measured or restored: 0 while they
  // stay within 2 s of each other (a time daemon's slewing).
  std::int64_t system_step_ms() const;

  // A time (seconds since 1970) that the library took from another device.
  void note_seen(std::int64_t seconds);
  std::int64_t seen_seconds() const { return _seen_ms.load() / 1000; }

  // The clock a connection stamps with, null when its VFS is not a
  // device clock.
  static device_clock* of(sqlite3* connection);

 private:
  struct clock_vfs {
    sqlite3_vfs vfs;  // first: SQLite hands this pointer back
  };
  // The clock whose VFS `vfs` is; for a copy of our methods, the default
  // clock (null when none is).
  static device_clock* through(sqlite3_vfs* vfs);
  // The time of that clock, or the system's without one (milliseconds
  // since 1970).
  static std::int64_t time_through(sqlite3_vfs* vfs);
  // What `vfs` answers for the time (milliseconds since 1970; 0 for null).
  static std::int64_t vfs_time_ms(sqlite3_vfs* vfs);
  static int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out);
  static int current_time(sqlite3_vfs* vfs, double* out);
  // measure and take, under _measuring.
  measurement measure_locked(std::int64_t service_seconds, std::int64_t sent_ms,
                             std::int64_t received_ms) const;
  void take_locked(const measurement& m);
  // The device's time is now the system clock moved by `offset`; under
  // _measuring.
  void anchor_at_system(std::int64_t offset);
  // system_ms() - steady_ms(), read as close together as the clocks allow.
  std::int64_t system_minus_steady() const;

  std::string _name;
  sqlite3_vfs* _base = nullptr;
  reading _steady = nullptr;
  clock_vfs _vfs{};
  bool _registered = false;
  // The device's time is steady_ms() + _delta_ms (one value, so that a
  // reader never sees half of a move).
  std::atomic<std::int64_t> _delta_ms{0};
  // system_ms() - steady_ms() when the time was last measured or restored.
  std::atomic<std::int64_t> _anchor_skew_ms{0};
  std::atomic<bool> _measured{false};
  // Whether a correction was restored or measured: a first measurement
  // that agrees with it keeps it.
  std::atomic<bool> _known{false};
  // Makes a measurement's reading and moving of the time one step.
  mutable std::mutex _measuring;
  std::atomic<std::int64_t> _seen_ms{0};
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_DEVICE_CLOCK_H_
