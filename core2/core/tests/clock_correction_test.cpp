#include "core/clock_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/testing/started_library.h"
#include "orm/device_clock.h"

namespace core2 {
namespace {

using ClockCorrectionTest = testing::started_library;

// What SQL keeps as the library's latest times, one a table.
constexpr const char* kFieldTime = "SELECT sft_time FROM song_field_times WHERE sft_field = 7";

// The service's clock reads an hour behind this device's system clock: a
// call of 100 ms, timed by the device clock's steady clock. The service
// states whole seconds, so the device's time moves by an hour give or take
// a second.
void answer_an_hour_behind() {
  orm::device_clock& clock = orm::device_clock::process();
  const std::int64_t sent = clock.steady_ms();
  clock_correction::note_service_time(clock.system_ms() / 1000 - 3600, sent, sent + 100);
}

// A run's first measurement moves the device's time by an hour: what the
// run stamped before it (the change log's rows, the new library's own
// first rows among them, the song's field time, the playlist's naming
// time) moves with it, and the correction is kept.
TEST_F(ClockCorrectionTest, TheFirstMeasurementShiftsOnlyWhatTheRunStampedBeforeIt) {
  orm::device_clock& clock = orm::device_clock::process();
  ASSERT_FALSE(clock.measured());
  EXPECT_FALSE(clock_correction::confirmed());
  EXPECT_NE(stored(settings_keys::device_clock_unconfirmed), "");
  const std::int64_t now = clock.now_seconds();
  const std::int64_t created = number("SELECT cl_timestamp FROM change_log ORDER BY cl_id LIMIT 1");
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Gig')");
  const auto song_logged = [&] {
    return number("SELECT cl_timestamp FROM change_log WHERE cl_object_type = 3");
  };
  const std::int64_t stamped = number(kFieldTime);
  ASSERT_LE(std::llabs(stamped - now), 2);
  const std::int64_t logged = song_logged();
  const std::int64_t named =
      number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gig'");

  answer_an_hour_behind();
  const std::int64_t shift = clock_correction::first_shift_seconds();
  EXPECT_LE(std::llabs(shift + 3600), 1) << shift;
  EXPECT_TRUE(clock_correction::confirmed());
  EXPECT_EQ(number(kFieldTime), stamped + shift);
  EXPECT_EQ(song_logged(), logged + shift);
  EXPECT_EQ(number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gig'"),
            named + shift);
  EXPECT_EQ(number("SELECT cl_timestamp FROM change_log ORDER BY cl_id LIMIT 1"), created + shift);
  EXPECT_LE(
      std::llabs(std::atoll(stored(settings_keys::device_clock_offset_ms).c_str()) + 3600 * 1000),
      1000);
  EXPECT_EQ(stored(settings_keys::device_clock_unconfirmed), "");

  // Later changes stamp on the service's scale; a later measurement that
  // agrees shifts nothing again.
  exec("UPDATE songs SET song_year = 2002 WHERE song_title = 'A'");
  const std::int64_t later = number(kFieldTime);
  EXPECT_LE(std::llabs(later - (now - 3600)), 2);
  answer_an_hour_behind();
  EXPECT_EQ(number(kFieldTime), later);
}

// The stamps of runs that ended before any measurement stay marked: a
// later run joins them, and its first measurement re-bases them all, never
// past its now; a time in the future of the measured now that no span
// covers (an earlier program's, whose clock ran ahead) comes back to now.
TEST_F(ClockCorrectionTest, TheFirstMeasurementRebasesEveryUnconfirmedRun) {
  orm::device_clock& clock = orm::device_clock::process();
  const std::int64_t now = clock.now_seconds();
  // A song confirmed long ago, whose field time came from the future.
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/old.mp3', "
      "'Old', 4)");
  exec("UPDATE songs SET song_year = 1999 WHERE song_title = 'Old'");
  exec({"UPDATE song_field_times SET sft_time = ?", {now + 86400}});
  exec({"UPDATE change_log SET cl_timestamp = ?", {now - 7200}});
  const std::int64_t confirmed_rows = number("SELECT MAX(cl_id) FROM change_log");
  // All of it confirmed by a measurement of an earlier run.
  settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, "", true);

  // The first run stamps with a kept correction of an hour ahead, and ends.
  settings_store::instance().set_string(settings_keys::device_clock_offset_ms, "3600000", true);
  clock_correction::restore(db());
  const std::string marked = stored(settings_keys::device_clock_unconfirmed);
  EXPECT_NE(marked, "");
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  const std::int64_t first_run = number(
      "SELECT sft_time FROM song_field_times JOIN songs ON sft_song_id = song_id WHERE "
      "sft_field = 7 AND song_title = 'A'");
  EXPECT_LE(std::llabs(first_run - (now + 3600)), 2);

  // The next run starts, with the same kept correction and still without
  // the service: the first run's stamps stay marked, and its own join them.
  clock_correction::restore(db());
  EXPECT_EQ(stored(settings_keys::device_clock_unconfirmed), marked);
  exec("INSERT INTO playlists (playlist_name) VALUES ('Gig')");
  const std::int64_t named =
      number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gig'");

  answer_an_hour_behind();  // the device's time was two hours ahead
  const std::int64_t shift = clock_correction::first_shift_seconds();
  EXPECT_LE(std::llabs(shift + 7200), 1) << shift;
  const std::int64_t measured_now = clock.now_seconds();
  EXPECT_EQ(number("SELECT sft_time FROM song_field_times JOIN songs ON sft_song_id = song_id "
                   "WHERE sft_field = 7 AND song_title = 'A'"),
            std::min(first_run + shift, measured_now));
  EXPECT_EQ(number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gig'"),
            std::min(named + shift, measured_now));
  // The old song: its field times were not this device's unconfirmed
  // stamps, but none stays in the future.
  EXPECT_LE(number("SELECT MAX(sft_time) FROM song_field_times JOIN songs ON sft_song_id = "
                   "song_id WHERE song_title = 'Old'"),
            measured_now);
  EXPECT_GE(number("SELECT MAX(sft_time) FROM song_field_times JOIN songs ON sft_song_id = "
                   "song_id WHERE song_title = 'Old'"),
            measured_now - 2);
  EXPECT_LE(number("SELECT MAX(cl_timestamp) FROM change_log"), measured_now);
  // What was confirmed before the first run keeps its time.
  EXPECT_EQ(number({"SELECT MAX(cl_timestamp) FROM change_log WHERE cl_id <= ?", {confirmed_rows}}),
            now - 7200);
  EXPECT_EQ(stored(settings_keys::device_clock_unconfirmed), "");
}

// A mark that another tool or a damaged file left in a form of no span
// (not numbers, too few, negative, beyond 64 bits, far too long) is not
// taken: the run marks its own stamps from its start, and says so.
TEST_F(ClockCorrectionTest, AMarkOfNoSpanIsReplacedByTheRunsOwn) {
  for (const char* title : {"A", "B", "C", "D"})
    exec({"INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES (?, ?, 5)",
          {std::string("/") + title + ".mp3", title}});
  const std::int64_t end = number("SELECT MAX(cl_id) FROM change_log");
  ASSERT_GT(end, 3);
  for (const std::string& hostile :
       {std::string("x"), std::string("1 2"), std::string("-5 -1 0"), std::string("1 -1 2 3"),
        std::string("99999999999999999999 -1 0"), std::string(100000, '7')}) {
    SCOPED_TRACE(hostile.substr(0, 40));
    settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, hostile, true);
    clock_correction::restore(db());
    const std::string marked = stored(settings_keys::device_clock_unconfirmed);
    EXPECT_EQ(marked.substr(0, marked.find(' ')), std::to_string(end)) << marked;
  }
}

// A run starts with the correction kept by the last; a measurement that
// agrees with it keeps it and shifts nothing.
TEST_F(ClockCorrectionTest, ARunStartsWithTheKeptCorrection) {
  settings_store::instance().set_string(settings_keys::device_clock_offset_ms, "-3600000", true);
  clock_correction::restore(db());
  orm::device_clock& clock = orm::device_clock::process();
  EXPECT_LE(std::llabs(clock.offset_ms() + 3600000), 2) << clock.offset_ms();
  EXPECT_FALSE(clock.measured());
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  const std::int64_t stamped = number("SELECT sft_time FROM song_field_times WHERE sft_field = 7");
  EXPECT_LE(std::llabs(stamped - (clock.system_ms() / 1000 - 3600)), 2);

  const std::int64_t sent = clock.steady_ms();
  clock_correction::note_service_time((clock.system_ms() - 3600000) / 1000, sent, sent + 100);
  EXPECT_TRUE(clock.measured());
  EXPECT_LE(std::llabs(clock.offset_ms() + 3600000), 2) << clock.offset_ms();
  EXPECT_EQ(clock_correction::first_shift_seconds(), 0);
  EXPECT_EQ(number("SELECT sft_time FROM song_field_times WHERE sft_field = 7"), stamped);
}

}  // namespace
}  // namespace core2
