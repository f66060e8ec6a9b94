#include "core/clock_correction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/testing/started_library.h"
#include "orm/device_clock.h"

namespace core2 {
namespace {

using ClockCorrectionTest = testing::started_library;

// A run's first measurement moves the correction by an hour: what the run
// stamped before it (the change log's rows after the run's start, the
// song's field time, the playlist's naming time) moves by that hour, and
// the correction is kept; a row the run did not write keeps its time.
TEST_F(ClockCorrectionTest, TheFirstMeasurementShiftsOnlyWhatTheRunStampedBeforeIt) {
  orm::device_clock& clock = orm::device_clock::process();
  ASSERT_FALSE(clock.measured());
  const std::int64_t now = clock.now_seconds();
  // A row of an earlier run (an older time), then the run's own changes.
  exec(
      {"INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related, "
       "cl_timestamp) VALUES (3, 2, 999, 0, ?)",
       {now - 7200}});
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Gig')");
  const auto field_time = [&] {
    return number("SELECT sft_time FROM song_field_times WHERE sft_field = 7");
  };
  const auto song_logged = [&] {
    return number(
        "SELECT cl_timestamp FROM change_log WHERE cl_object_type = 3 AND cl_rowid <> 999");
  };
  const std::int64_t stamped = field_time();
  ASSERT_LE(std::llabs(stamped - now), 2);
  const std::int64_t logged = song_logged();
  const std::int64_t named =
      number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gig'");

  // The service's clock is an hour behind: a call of 100 ms.
  const std::int64_t sent = clock.system_ms();
  clock_correction::note_service_time(sent / 1000 - 3600, sent, sent + 100);
  EXPECT_EQ(clock_correction::first_shift_seconds(), -3600);
  EXPECT_EQ(field_time(), stamped - 3600);
  EXPECT_EQ(song_logged(), logged - 3600);
  EXPECT_EQ(number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gig'"),
            named - 3600);
  EXPECT_EQ(number("SELECT cl_timestamp FROM change_log WHERE cl_rowid = 999"), now - 7200);
  EXPECT_LE(
      std::llabs(std::atoll(stored(settings_keys::device_clock_offset_ms).c_str()) + 3600 * 1000),
      1000);

  // Later changes stamp on the service's scale; a later measurement that
  // agrees shifts nothing again.
  exec("UPDATE songs SET song_year = 2002 WHERE song_title = 'A'");
  EXPECT_LE(std::llabs(field_time() - (now - 3600)), 2);
  const std::int64_t again = clock.system_ms();
  clock_correction::note_service_time(again / 1000 - 3600, again, again + 100);
  EXPECT_LE(std::llabs(field_time() - (now - 3600)), 2);
}

// A run starts with the correction kept by the last; a measurement that
// agrees with it keeps it and shifts nothing.
TEST_F(ClockCorrectionTest, ARunStartsWithTheKeptCorrection) {
  settings_store::instance().set_string(settings_keys::device_clock_offset_ms, "-3600000", true);
  clock_correction::restore(db());
  orm::device_clock& clock = orm::device_clock::process();
  EXPECT_EQ(clock.offset_ms(), -3600000);
  EXPECT_FALSE(clock.measured());
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  const std::int64_t stamped = number("SELECT sft_time FROM song_field_times WHERE sft_field = 7");
  EXPECT_LE(std::llabs(stamped - (clock.system_ms() / 1000 - 3600)), 2);

  const std::int64_t sent = clock.system_ms();
  clock_correction::note_service_time((sent - 3600000) / 1000, sent, sent + 100);
  EXPECT_TRUE(clock.measured());
  EXPECT_EQ(clock.offset_ms(), -3600000);
  EXPECT_EQ(clock_correction::first_shift_seconds(), 0);
  EXPECT_EQ(number("SELECT sft_time FROM song_field_times WHERE sft_field = 7"), stamped);
}

}  // namespace
}  // namespace core2
