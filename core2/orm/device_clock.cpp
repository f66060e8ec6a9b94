#include "orm/device_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace orm {
namespace {

// The Julian day of 1970-01-01 in milliseconds, SQLite's own constant.
constexpr sqlite3_int64 kUnixEpochMs = 210866760000000LL;
constexpr double kMsPerDay = 86400000.0;

// A measurement's own uncertainty beyond the reply's time on the way: the
// "Date" counts whole seconds.
constexpr std::int64_t kDateResolutionMs = 1000;
// How far the system clock may drift from the steady one (a time daemon
// slews it by at most half a millisecond a second) before it counts as
// set or stepped.
constexpr std::int64_t kStepMs = 2000;

// The time since the machine booted, the time asleep included: never set,
// never stepped, and it does not stop while the laptop sleeps.
std::int64_t boot_time_ms() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The clocks that exist, each with the VFS it registered: SQLite hands
// a clock's time methods the VFS they were called through, which is not
// ours when another VFS copied the default's methods to wrap it.
std::mutex clocks_lock;
std::vector<device_clock*>& clocks() {
  static std::vector<device_clock*>* all = new std::vector<device_clock*>;
  return *all;
}
// The clock made the default, which a copy of the default's methods reads.
std::atomic<device_clock*> default_clock{nullptr};

}  // namespace

device_clock& device_clock::process() {
  static device_clock* clock = new device_clock("harmovanta-device-clock", nullptr, &boot_time_ms);
  return *clock;
}

device_clock::device_clock(const std::string& name, const char* base, reading steady)
    : _name(name), _steady(steady) {
  _base = sqlite3_vfs_find(base);
  if (_base == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(_measuring);
    anchor_at_system(0);
  }
  _vfs.vfs = *_base;
  _vfs.vfs.zName = _name.c_str();
  _vfs.vfs.pNext = nullptr;
  _vfs.vfs.xCurrentTime = &device_clock::current_time;
  if (_vfs.vfs.iVersion >= 2) _vfs.vfs.xCurrentTimeInt64 = &device_clock::current_time_int64;
  {
    std::lock_guard<std::mutex> guard(clocks_lock);
    clocks().push_back(this);
  }
  _registered = sqlite3_vfs_register(&_vfs.vfs, 0) == SQLITE_OK;
}

device_clock::~device_clock() {
  if (_registered) sqlite3_vfs_unregister(&_vfs.vfs);
  device_clock* self = this;
  default_clock.compare_exchange_strong(self, nullptr);
  std::lock_guard<std::mutex> guard(clocks_lock);
  auto& all = clocks();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool device_clock::make_default() {
  if (!_registered || sqlite3_vfs_register(&_vfs.vfs, 1) != SQLITE_OK) return false;
  default_clock.store(this);
  return true;
}

device_clock* device_clock::through(sqlite3_vfs* vfs) {
  {
    std::lock_guard<std::mutex> guard(clocks_lock);
    for (device_clock* clock : clocks())
      if (vfs == &clock->_vfs.vfs) return clock;
  }
  // Another VFS that copied our methods (one that wraps the default).
  return default_clock.load();
}

std::int64_t device_clock::time_through(sqlite3_vfs* vfs) {
  if (const device_clock* clock = through(vfs)) return clock->now_ms();
  return vfs_time_ms(sqlite3_vfs_find("unix"));
}

std::int64_t device_clock::vfs_time_ms(sqlite3_vfs* vfs) {
  if (vfs == nullptr) return 0;
  if (vfs->iVersion >= 2 && vfs->xCurrentTimeInt64 != nullptr) {
    sqlite3_int64 julian_ms = 0;
    vfs->xCurrentTimeInt64(vfs, &julian_ms);
    return julian_ms - kUnixEpochMs;
  }
  double julian_days = 0;
  vfs->xCurrentTime(vfs, &julian_days);
  return static_cast<std::int64_t>(julian_days * kMsPerDay) - kUnixEpochMs;
}

std::int64_t device_clock::system_ms() const { return vfs_time_ms(_base); }

std::int64_t device_clock::steady_ms() const {
  return _steady != nullptr ? _steady() : system_ms();
}

std::int64_t device_clock::system_minus_steady() const {
  if (_steady == nullptr) return 0;
  const std::int64_t system = system_ms();
  return system - _steady();
}

std::int64_t device_clock::now_ms() const {
  return std::max(steady_ms() + _delta_ms.load(), _seen_ms.load());
}

std::int64_t device_clock::offset_ms() const { return _delta_ms.load() - system_minus_steady(); }

void device_clock::anchor_at_system(std::int64_t offset) {
  const std::int64_t skew = system_minus_steady();
  _delta_ms.store(skew + offset);
  _anchor_skew_ms.store(skew);
}

device_clock::measurement device_clock::note_service_time(std::int64_t service_seconds,
                                                          std::int64_t sent_ms,
                                                          std::int64_t received_ms) {
  std::lock_guard<std::mutex> guard(_measuring);
  const measurement m = measure_locked(service_seconds, sent_ms, received_ms);
  take_locked(m);
  return m;
}

device_clock::measurement device_clock::measure(std::int64_t service_seconds, std::int64_t sent_ms,
                                                std::int64_t received_ms) const {
  std::lock_guard<std::mutex> guard(_measuring);
  return measure_locked(service_seconds, sent_ms, received_ms);
}

void device_clock::take(const measurement& m) {
  std::lock_guard<std::mutex> guard(_measuring);
  take_locked(m);
}

device_clock::measurement device_clock::measure_locked(std::int64_t service_seconds,
                                                       std::int64_t sent_ms,
                                                       std::int64_t received_ms) const {
  measurement out;
  if (service_seconds <= 0 || received_ms < sent_ms) return out;
  // The service's clock read somewhere in its whole second, somewhere
  // between the call and its reply: the middles of both, give or take
  // half of each.
  const std::int64_t service_ms = service_seconds * 1000 + kDateResolutionMs / 2;
  const std::int64_t local_ms = sent_ms + (received_ms - sent_ms) / 2;
  const std::int64_t uncertainty = kDateResolutionMs / 2 + (received_ms - sent_ms) / 2;
  out.valid = true;
  out.first = !_measured.load();
  const std::int64_t delta = _delta_ms.load();
  const std::int64_t error = service_ms - (local_ms + delta);
  out.delta_ms = delta;
  if (!_known.load() || std::llabs(error) > uncertainty) {
    out.delta_ms = delta + error;
    out.moved = error != 0;
    out.shift_ms = error;
  }
  return out;
}

void device_clock::take_locked(const measurement& m) {
  if (!m.valid) return;
  if (m.moved) _delta_ms.store(m.delta_ms);
  _anchor_skew_ms.store(system_minus_steady());
  _known.store(true);
  _measured.store(true);
}

void device_clock::set_offset_ms(std::int64_t offset) {
  std::lock_guard<std::mutex> guard(_measuring);
  anchor_at_system(offset);
  _known.store(true);
  _measured.store(true);
}

void device_clock::restore_offset_ms(std::int64_t offset) {
  std::lock_guard<std::mutex> guard(_measuring);
  if (_measured.load()) return;
  anchor_at_system(offset);
  _known.store(true);
}

std::int64_t device_clock::system_step_ms() const {
  const std::int64_t step = system_minus_steady() - _anchor_skew_ms.load();
  return std::llabs(step) < kStepMs ? 0 : step;
}

void device_clock::note_seen(std::int64_t seconds) {
  const std::int64_t ms = seconds * 1000;
  std::int64_t seen = _seen_ms.load();
  while (ms > seen && !_seen_ms.compare_exchange_weak(seen, ms)) {
  }
}

device_clock* device_clock::of(sqlite3* connection) {
  sqlite3_vfs* vfs = nullptr;
  if (connection == nullptr ||
      sqlite3_file_control(connection, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      vfs == nullptr || vfs->xCurrentTime != &device_clock::current_time)
    return nullptr;
  return through(vfs);
}

int device_clock::current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  *out = time_through(vfs) + kUnixEpochMs;
  return SQLITE_OK;
}

int device_clock::current_time(sqlite3_vfs* vfs, double* out) {
  *out = static_cast<double>(time_through(vfs) + kUnixEpochMs) / kMsPerDay;
  return SQLITE_OK;
}

}  // namespace orm
