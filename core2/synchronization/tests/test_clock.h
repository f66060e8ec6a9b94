// Test helper: a clock for SQLite. install() registers, as the default
// VFS, a wrapper of the platform VFS whose current time is the test's
// (seconds since 1970, set with set_now), so that every "now" of the
// connections opened afterwards (the change log's timestamps among them)
// is deterministic, equal times included. For tests and benchmarks only.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_TEST_CLOCK_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_TEST_CLOCK_H_

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace core2 {
namespace testing {

class test_clock {
 public:
  // Idempotent. Connections opened before it keep the platform clock.
  static void install() {
    static bool installed = [] {
      sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
      static sqlite3_vfs wrapper = *base;
      wrapper.zName = "harmovanta-test-clock";
      wrapper.pNext = nullptr;
      wrapper.xCurrentTime = &current_time;
      if (wrapper.iVersion >= 2) wrapper.xCurrentTimeInt64 = &current_time_int64;
      return sqlite3_vfs_register(&wrapper, 1) == SQLITE_OK;
    }();
    (void)installed;
  }
  // The name of a VFS (registered once, not as the default) whose time is
  // the test's moved by `skew` seconds: a device whose own clock is wrong.
  static std::string skewed(std::int64_t skew) {
    install();
    static std::mutex lock;
    static std::map<std::int64_t, std::unique_ptr<skewed_vfs>> made;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<skewed_vfs>& vfs = made[skew];
    if (!vfs) {
      vfs = std::make_unique<skewed_vfs>();
      std::snprintf(vfs->name, sizeof vfs->name, "harmovanta-test-clock%+lld",
                    static_cast<long long>(skew));
      vfs->vfs = *sqlite3_vfs_find("harmovanta-test-clock");
      vfs->vfs.zName = vfs->name;
      vfs->vfs.pNext = nullptr;
      vfs->vfs.xCurrentTime = &skewed_time;
      if (vfs->vfs.iVersion >= 2) vfs->vfs.xCurrentTimeInt64 = &skewed_time_int64;
      vfs->skew = skew;
      sqlite3_vfs_register(&vfs->vfs, 0);
    }
    return vfs->name;
  }
  static void set_now(std::int64_t seconds) { now_seconds() = seconds; }
  static void advance(std::int64_t seconds) { now_seconds() += seconds; }
  static std::int64_t now() { return now_seconds(); }

 private:
  struct skewed_vfs {
    sqlite3_vfs vfs;  // first: SQLite hands this pointer back
    std::int64_t skew;
    char name[48];
  };
  static int skewed_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    *out = kUnixEpochMs + (now_seconds() + reinterpret_cast<skewed_vfs*>(vfs)->skew) * 1000;
    return SQLITE_OK;
  }
  static int skewed_time(sqlite3_vfs* vfs, double* out) {
    sqlite3_int64 ms = 0;
    skewed_time_int64(vfs, &ms);
    *out = static_cast<double>(ms) / 86400000.0;
    return SQLITE_OK;
  }
  static std::atomic<std::int64_t>& now_seconds() {
    static std::atomic<std::int64_t> now{1700000000};
    return now;
  }
  // Julian day number of 1970-01-01 in milliseconds.
  static constexpr sqlite3_int64 kUnixEpochMs = 210866760000000LL;
  static int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    *out = kUnixEpochMs + now_seconds() * 1000;
    return SQLITE_OK;
  }
  static int current_time(sqlite3_vfs*, double* out) {
    *out = static_cast<double>(kUnixEpochMs + now_seconds() * 1000) / 86400000.0;
    return SQLITE_OK;
  }
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_TESTS_TEST_CLOCK_H_
