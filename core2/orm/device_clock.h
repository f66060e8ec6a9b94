// orm::device_clock: the clock with which this device stamps its library:
// every "now" of SQL on a connection opened through it (the change log's
// times, the songs' field times, the playlists' naming times), and the
// times a merge compares with those of other devices.
//
// Devices compare each other's times, so they must be on one scale. A
// device's own clock may be wrong by hours (a wrong time zone, a clock
// never set): the clock is corrected by its offset from the web service's,
// measured at each call that the service answers with its time (the
// reply's "Date"). Until the run's first measurement it runs with the
// correction an earlier run measured (restore_offset_ms; the library keeps
// it, core/clock_correction.h), or as the system clock when there is none.
// A measurement moves the offset only when it disagrees with the one in
// use by more than its own uncertainty (the "Date" counts whole seconds,
// and the reply takes its time to come), so that the times a device
// stamps do not jitter from call to call.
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
  // The program's clock, registered under "harmovanta-device-clock" over
  // the default VFS of its first use. Never destroyed.
  static device_clock& process();

  // A clock of its own, registered (not as the default) under `name`
  // over the VFS named `base` (null: the one that is the default now). The
  // connections opened through it must be closed before it is destroyed.
  explicit device_clock(const std::string& name, const char* base = nullptr);
  ~device_clock();

  // Makes this clock SQLite's default VFS: connections opened from now on
  // use it (those open keep theirs). False when SQLite refused it.
  bool make_default();
  const char* vfs_name() const { return _name.c_str(); }

  // The system clock (as the VFS below answers it), in milliseconds since
  // 1970.
  std::int64_t system_ms() const;
  // The device's time in milliseconds since 1970: the system clock with
  // the offset, and no earlier than the latest time seen.
  std::int64_t now_ms() const;
  std::int64_t now_seconds() const { return now_ms() / 1000; }

  // What a measurement did to the correction.
  struct measurement {
    bool first = false;  // the run's first measurement
    bool moved = false;  // the correction changed
    std::int64_t before_ms = 0, after_ms = 0;
  };
  // The service answered a call that left at `sent_ms` and whose reply came
  // at `received_ms` (both by system_ms) with its time `service_seconds`
  // (whole seconds since 1970). A measurement that agrees with the
  // correction in use within its uncertainty leaves it, the run's first
  // too (a restored correction then stays as it was).
  measurement note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                                std::int64_t received_ms);
  // The correction in use: 0 until a first measurement or a restore.
  std::int64_t offset_ms() const { return _offset_ms.load(); }
  bool measured() const { return _measured.load(); }
  void set_offset_ms(std::int64_t offset);
  // The correction an earlier run measured, in use until this run's first
  // measurement (which does not count as one).
  void restore_offset_ms(std::int64_t offset);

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

  std::string _name;
  sqlite3_vfs* _base = nullptr;
  clock_vfs _vfs{};
  bool _registered = false;
  std::atomic<std::int64_t> _offset_ms{0};
  std::atomic<bool> _measured{false};
  // Whether a correction was restored or measured: a first measurement
  // that agrees with it keeps it.
  std::atomic<bool> _known{false};
  // Makes a measurement's reading and moving of the correction one step.
  std::mutex _measuring;
  std::atomic<std::int64_t> _seen_ms{0};
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_DEVICE_CLOCK_H_
