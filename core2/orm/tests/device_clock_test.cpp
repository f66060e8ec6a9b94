#include "orm/device_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orm/tests/test_db.h"

namespace orm {
namespace {

using test_support::open_db;

// What SQL says the time is on `db`, in seconds since 1970.
std::int64_t sql_now(dbo& db) {
  std::int64_t now = 0;
  EXPECT_TRUE(db.select_first_int64("SELECT CAST(strftime('%s','now') AS INTEGER)", now));
  return now;
}

class DeviceClockTest : public ::testing::Test {
 protected:
  core2::testing::temp_dir dir_;
};

// A device whose clock runs an hour ahead stamps its library on the
// service's scale once a reply has told the service's time.
TEST_F(DeviceClockTest, StampsOnTheServicesScaleOnceMeasured) {
  device_clock clock("device-clock-test");
  ASSERT_TRUE(clock.make_default());
  auto db = open_db(dir_.file("a.db"));
  ASSERT_TRUE(db->open_status()) << db->open_status().to_string();
  EXPECT_EQ(device_clock::of(db->db().handle()), &clock);
  EXPECT_FALSE(clock.measured());
  EXPECT_LE(std::llabs(sql_now(*db) - clock.system_ms() / 1000), 1);

  // The service's clock is an hour behind this one: a call of 200 ms.
  const std::int64_t sent = clock.system_ms();
  clock.note_service_time(sent / 1000 - 3600, sent, sent + 200);
  EXPECT_TRUE(clock.measured());
  EXPECT_LE(std::llabs(clock.offset_ms() + 3600 * 1000), 1000) << clock.offset_ms();
  EXPECT_LE(std::llabs(sql_now(*db) - (clock.system_ms() / 1000 - 3600)), 2);
  // A column default stamps with it too (the change log's times).
  ASSERT_TRUE(db->exec("CREATE TABLE t (at INTEGER DEFAULT (strftime('%s','now')))"));
  ASSERT_TRUE(db->exec("INSERT INTO t DEFAULT VALUES"));
  std::int64_t at = 0;
  ASSERT_TRUE(db->select_first_int64("SELECT at FROM t", at));
  EXPECT_LE(std::llabs(at - (clock.system_ms() / 1000 - 3600)), 2);
}

// Measurements agree within a second and the time a reply takes: the
// offset in use stays, so that what the device stamps does not jitter; a
// measurement far off (the clock was set meanwhile) moves it.
TEST_F(DeviceClockTest, MovesOnlyForAMeasurementThatDisagrees) {
  device_clock clock("device-clock-test");
  // Service at 1000 s, asked between 2000.000 and 2000.200 s here.
  clock.note_service_time(1000, 2000000, 2000200);
  EXPECT_EQ(clock.offset_ms(), 1000500 - 2000100);
  const std::int64_t first = clock.offset_ms();
  clock.note_service_time(1001, 2000900, 2001000);  // 0.45 s apart: within 0.55 s
  EXPECT_EQ(clock.offset_ms(), first);
  clock.note_service_time(1000, 2000000, 2004000);  // a slow reply says little
  EXPECT_EQ(clock.offset_ms(), first);
  clock.note_service_time(4600, 2001000, 2001100);  // the service moved by an hour
  EXPECT_EQ(clock.offset_ms(), 4600500 - 2001050);
  // Nonsense is not taken.
  clock.note_service_time(0, 2002000, 2002100);
  clock.note_service_time(5000, 2003000, 2002000);
  EXPECT_EQ(clock.offset_ms(), 4600500 - 2001050);
}

// What the library took from another device bounds its clock from below:
// a clock behind stamps what follows a merge no earlier than what it
// merged. A time in the past changes nothing.
TEST_F(DeviceClockTest, NeverRunsBehindATimeItHasSeen) {
  device_clock clock("device-clock-test");
  ASSERT_TRUE(clock.make_default());
  auto db = open_db(dir_.file("a.db"));
  const std::int64_t now = clock.system_ms() / 1000;
  clock.note_seen(now - 100);
  EXPECT_LE(std::llabs(sql_now(*db) - now), 1);
  clock.note_seen(now + 3600);
  EXPECT_EQ(sql_now(*db), now + 3600);
  clock.note_seen(now + 10);
  EXPECT_EQ(clock.seen_seconds(), now + 3600);
}

// A machine's clocks as the test sets them: the system clock that a VFS
// answers (it may be set or stepped) and the steady clock.
std::atomic<std::int64_t> g_system_ms{1700000000000};
std::atomic<std::int64_t> g_steady_ms{5000};
std::int64_t steady_reading() { return g_steady_ms.load(); }
int system_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  *out = g_system_ms.load() + 210866760000000LL;
  return SQLITE_OK;
}
int system_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_int64 julian_ms = 0;
  system_time_int64(vfs, &julian_ms);
  *out = static_cast<double>(julian_ms) / 86400000.0;
  return SQLITE_OK;
}
// The name of a VFS over the default one whose time is g_system_ms.
const char* settable_system_vfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs copy = *sqlite3_vfs_find(nullptr);
    copy.zName = "device-clock-test-system";
    copy.pNext = nullptr;
    copy.xCurrentTime = &system_time;
    copy.xCurrentTimeInt64 = &system_time_int64;
    return copy;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  EXPECT_TRUE(registered);
  return vfs.zName;
}
void advance(std::int64_t ms) {
  g_system_ms += ms;
  g_steady_ms += ms;
}

// Between measurements the device's time follows the steady clock: a
// system clock set an hour ahead, or back, moves no stamp; the step is
// told (and ends with the next measurement), and the correction follows
// it. Before a measurement, with a kept correction, the same holds.
TEST_F(DeviceClockTest, FollowsTheSteadyClockWhenTheSystemClockIsStepped) {
  struct step_case {
    const char* name;
    bool measured;  // else a kept correction of 20 s
    std::int64_t step_ms;
  };
  for (const step_case& c :
       {step_case{"measured, ahead", true, 3600000}, step_case{"measured, behind", true, -3600000},
        step_case{"kept, ahead", false, 3600000}, step_case{"slewed 1.5 s", true, 1500}}) {
    SCOPED_TRACE(c.name);
    device_clock clock("device-clock-test-steps", settable_system_vfs(), &steady_reading);
    const std::int64_t sent = clock.steady_ms();
    if (c.measured) {
      // The service's clock is 10 s ahead of the system clock.
      clock.note_service_time((g_system_ms.load() + 10000) / 1000, sent, sent);
    } else {
      clock.restore_offset_ms(20000);
    }
    EXPECT_EQ(clock.measured(), c.measured);
    const std::int64_t before = clock.now_ms();
    const std::int64_t offset = clock.offset_ms();
    g_system_ms += c.step_ms;
    EXPECT_EQ(clock.now_ms(), before);
    EXPECT_EQ(clock.system_step_ms(), c.step_ms > 2000 || c.step_ms < -2000 ? c.step_ms : 0);
    EXPECT_EQ(clock.offset_ms(), offset - c.step_ms);
    advance(90000);
    EXPECT_EQ(clock.now_ms(), before + 90000);
    // A measurement that agrees moves nothing and ends the step: a call of
    // 2 s whose middle the service puts in the device's second.
    const std::int64_t again = clock.steady_ms();
    const device_clock::measurement m =
        clock.note_service_time((clock.now_ms() - 1000) / 1000, again - 2000, again);
    EXPECT_EQ(m.first, !c.measured);
    if (c.measured) {
      EXPECT_FALSE(m.moved);
    }
    EXPECT_EQ(clock.system_step_ms(), 0);
  }
}

// A measurement is timed by the steady clock: how far the device's time
// moves is the service's time against the middle of the call.
TEST_F(DeviceClockTest, AMeasurementMovesTheTimeByItsError) {
  device_clock clock("device-clock-test-error", settable_system_vfs(), &steady_reading);
  const std::int64_t sent = clock.steady_ms();
  const std::int64_t mid_device = clock.now_ms() + 100;
  // The service reads 3,600.5 s (the middle of its second) behind the
  // device's time at the middle of a call of 200 ms.
  const std::int64_t service_seconds = (mid_device - 3600500) / 1000;
  const device_clock::measurement m = clock.note_service_time(service_seconds, sent, sent + 200);
  EXPECT_TRUE(m.first);
  EXPECT_TRUE(m.moved);
  EXPECT_EQ(m.shift_ms, service_seconds * 1000 + 500 - mid_device);
  EXPECT_EQ(clock.now_ms(), mid_device - 100 + m.shift_ms);
}

// A connection opened through another VFS has no device clock.
TEST_F(DeviceClockTest, OtherConnectionsHaveNone) {
  auto before = open_db(dir_.file("a.db"));
  device_clock clock("device-clock-test");
  ASSERT_TRUE(clock.make_default());
  auto after = open_db(dir_.file("b.db"));
  EXPECT_EQ(device_clock::of(before->db().handle()), nullptr);
  EXPECT_EQ(device_clock::of(after->db().handle()), &clock);
  EXPECT_EQ(device_clock::of(nullptr), nullptr);
}

}  // namespace
}  // namespace orm
