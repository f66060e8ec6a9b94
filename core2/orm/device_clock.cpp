#include "orm/device_clock.h"

#include <algorithm>
#include <cstdlib>

namespace orm {
namespace {

// The Julian day of 1970-01-01 in milliseconds, SQLite's own constant.
constexpr sqlite3_int64 kUnixEpochMs = 210866760000000LL;
constexpr double kMsPerDay = 86400000.0;

// A measurement's own uncertainty beyond the reply's time on the way: the
// "Date" counts whole seconds.
constexpr std::int64_t kDateResolutionMs = 1000;

}  // namespace

device_clock& device_clock::process() {
  static device_clock* clock = new device_clock("harmovanta-device-clock");
  return *clock;
}

device_clock::device_clock(const std::string& name, const char* base) : _name(name) {
  _base = sqlite3_vfs_find(base);
  if (_base == nullptr) return;
  _vfs.vfs = *_base;
  _vfs.vfs.zName = _name.c_str();
  _vfs.vfs.pNext = nullptr;
  _vfs.vfs.xCurrentTime = &device_clock::current_time;
  if (_vfs.vfs.iVersion >= 2) _vfs.vfs.xCurrentTimeInt64 = &device_clock::current_time_int64;
  _vfs.owner = this;
  _registered = sqlite3_vfs_register(&_vfs.vfs, 0) == SQLITE_OK;
}

device_clock::~device_clock() {
  if (_registered) sqlite3_vfs_unregister(&_vfs.vfs);
}

bool device_clock::make_default() {
  return _registered && sqlite3_vfs_register(&_vfs.vfs, 1) == SQLITE_OK;
}

std::int64_t device_clock::system_ms() const {
  if (_base == nullptr) return 0;
  if (_base->iVersion >= 2 && _base->xCurrentTimeInt64 != nullptr) {
    sqlite3_int64 julian_ms = 0;
    _base->xCurrentTimeInt64(_base, &julian_ms);
    return julian_ms - kUnixEpochMs;
  }
  double julian_days = 0;
  _base->xCurrentTime(_base, &julian_days);
  return static_cast<std::int64_t>(julian_days * kMsPerDay) - kUnixEpochMs;
}

std::int64_t device_clock::now_ms() const {
  return std::max(system_ms() + _offset_ms.load(), _seen_ms.load());
}

void device_clock::note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                                     std::int64_t received_ms) {
  if (service_seconds <= 0 || received_ms < sent_ms) return;
  // The service's clock read somewhere in its whole second, somewhere
  // between the call and its reply: the middles of both, give or take
  // half of each.
  const std::int64_t service_ms = service_seconds * 1000 + kDateResolutionMs / 2;
  const std::int64_t local_ms = sent_ms + (received_ms - sent_ms) / 2;
  const std::int64_t estimate = service_ms - local_ms;
  const std::int64_t uncertainty = kDateResolutionMs / 2 + (received_ms - sent_ms) / 2;
  if (!_measured.load() || std::llabs(estimate - _offset_ms.load()) > uncertainty) {
    _offset_ms.store(estimate);
    _measured.store(true);
  }
}

void device_clock::set_offset_ms(std::int64_t offset) {
  _offset_ms.store(offset);
  _measured.store(true);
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
  return reinterpret_cast<clock_vfs*>(vfs)->owner;
}

int device_clock::current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  *out = reinterpret_cast<clock_vfs*>(vfs)->owner->now_ms() + kUnixEpochMs;
  return SQLITE_OK;
}

int device_clock::current_time(sqlite3_vfs* vfs, double* out) {
  *out = static_cast<double>(reinterpret_cast<clock_vfs*>(vfs)->owner->now_ms() + kUnixEpochMs) /
         kMsPerDay;
  return SQLITE_OK;
}

}  // namespace orm
