#include "orm/device_clock.h"

#include <gtest/gtest.h>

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
