#include "core/clock_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/settings_keys.h"
#include "core/settings_store.h"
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

// The service states the machine's own time of day.
void answer_right() {
  orm::device_clock& clock = orm::device_clock::process();
  const std::int64_t sent = clock.steady_ms();
  clock_correction::note_service_time(clock.system_ms() / 1000, sent, sent + 100);
}

std::int64_t system_seconds() { return orm::device_clock::process().system_ms() / 1000; }

class ClockRunsTest : public testing::started_library {
 protected:
  // Everything the library holds counts as confirmed by an earlier run (as
  // after a measurement); a run that starts now, with the kept correction
  // `kept_ms`, stamps unconfirmed.
  void start_a_run(std::int64_t kept_ms, bool confirm_before = true) {
    if (confirm_before) {
      exec(
          "DELETE FROM unconfirmed_field_times; DELETE FROM unconfirmed_namings; DELETE FROM "
          "unconfirmed_runs");
      settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, "", true);
    }
    settings_store::instance().set_string(settings_keys::device_clock_offset_ms,
                                          std::to_string(kept_ms), true);
    clock_correction::restore(db());
  }
  std::int64_t field_time(const std::string& title, int field) {
    return number(
        {"SELECT sft_time FROM song_field_times JOIN songs ON sft_song_id = song_id "
         "WHERE song_title = ? AND sft_field = ?",
         {title, field}});
  }
  std::int64_t logged(const std::string& title) {
    return number(
        {"SELECT cl_timestamp FROM change_log JOIN songs ON cl_rowid = song_id WHERE "
         "cl_object_type = 3 AND song_title = ?",
         {title}});
  }
  void add_song(const std::string& title) {
    exec({"INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES (?, ?, 5)",
          {"/" + title + ".mp3", title}});
  }
};

constexpr int kCopyright = 4;
constexpr int kYear = 7;

// A library copied to a computer whose clock is 3 h behind. A's year came
// from a peer ten minutes ago, while the time was confirmed; the run, 3 h
// behind, edits A's copyright. Its first measurement moves the copyright's
// time, and the song's change, by 3 h; the year keeps the peer's time.
TEST_F(ClockRunsTest, OnlyTheRunsOwnStampsMoveNeverATimeItHadMerged) {
  const std::int64_t real = system_seconds();
  add_song("A");
  exec("UPDATE songs SET song_year = 1999 WHERE song_title = 'A'");
  exec({"UPDATE song_field_times SET sft_time = ?", {real - 600}});
  exec({"UPDATE change_log SET cl_timestamp = ?", {real - 600}});
  start_a_run(-3 * 3600 * 1000);
  exec("UPDATE songs SET song_copyright = 'Mine' WHERE song_title = 'A'");
  const std::int64_t stamped = field_time("A", kCopyright);
  EXPECT_LE(std::llabs(stamped - (real - 3 * 3600)), 2);
  EXPECT_EQ(logged("A"), stamped);

  answer_right();
  ASSERT_TRUE(clock_correction::confirmed());
  const std::int64_t shift = clock_correction::first_shift_seconds();
  EXPECT_LE(std::llabs(shift - 3 * 3600), 1) << shift;
  EXPECT_EQ(field_time("A", kCopyright), stamped + shift);
  EXPECT_EQ(logged("A"), stamped + shift);
  EXPECT_EQ(field_time("A", kYear), real - 600) << "a merged time moved";
  EXPECT_EQ(number("SELECT count(*) FROM unconfirmed_runs"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM unconfirmed_field_times"), 0);
}

// Two runs before a measurement, each with a kept correction of its own
// (the clock set or stepped between them): each run's stamps move by that
// run's own error, which the boot-time clock carries back exactly, also the
// naming time of a playlist the first run named (the measuring run, open
// while the first is re-dated, does not move it again).
struct two_runs {
  const char* name;
  std::int64_t first_ms, second_ms;  // how far each run's time was ahead
};
class ClockCorrectionRuns : public ClockRunsTest, public ::testing::WithParamInterface<two_runs> {};

TEST_P(ClockCorrectionRuns, EachRunMovesByItsOwnError) {
  const two_runs& c = GetParam();
  add_song("First");
  add_song("Second");
  start_a_run(c.first_ms);
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'First'");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Named first')");
  // The first run was ten minutes ago.
  exec("UPDATE song_field_times SET sft_time = sft_time - 600");
  exec(
      "UPDATE playlists SET playlist_named_at = playlist_named_at - 600 WHERE playlist_name = "
      "'Named first'");
  exec(
      "UPDATE change_log SET cl_timestamp = cl_timestamp - 600 WHERE cl_rowid = (SELECT song_id "
      "FROM songs WHERE song_title = 'First') AND cl_object_type = 3");
  const std::int64_t first = field_time("First", kYear);
  const std::int64_t first_logged = logged("First");
  const char* const kNamed =
      "SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Named first'";
  const std::int64_t first_named = number(kNamed);
  EXPECT_LE(std::llabs(first_named - first), 1);
  start_a_run(c.second_ms, false);
  exec("UPDATE songs SET song_year = 2002, song_copyright = 'C' WHERE song_title = 'Second'");
  const std::int64_t second = field_time("Second", kYear);
  EXPECT_LE(std::llabs(first - (system_seconds() - 600 + c.first_ms / 1000)), 2);
  EXPECT_LE(std::llabs(second - (system_seconds() + c.second_ms / 1000)), 2);

  answer_right();
  ASSERT_TRUE(clock_correction::confirmed());
  const std::int64_t now = system_seconds();
  for (const auto& [got, want] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {field_time("First", kYear), first - c.first_ms / 1000},
           {logged("First"), first_logged - c.first_ms / 1000},
           {number(kNamed), first_named - c.first_ms / 1000},
           {field_time("Second", kYear), second - c.second_ms / 1000},
           {field_time("Second", kCopyright), second - c.second_ms / 1000},
           {logged("Second"), second - c.second_ms / 1000}}) {
    EXPECT_LE(std::llabs(got - want), 1) << got << " for " << want;
    EXPECT_LE(got, now + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(ClockRunsTest, ClockCorrectionRuns,
                         ::testing::Values(two_runs{"AheadThenRight", 3600 * 1000, 0},
                                           two_runs{"RightThenAStaleCorrection", 0, -3600 * 1000},
                                           two_runs{"AheadThenBehind", 1800 * 1000, -1200 * 1000}),
                         [](const ::testing::TestParamInfo<two_runs>& info) {
                           return info.param.name;
                         });

// A run of another boot, before any measurement: how far its time was off
// nobody can know. Its stamps keep their order and come just after the
// newest confirmed time the library held when it began, never later than
// now; the run of this boot moves by its own error.
TEST_F(ClockRunsTest, ARunOfAnotherBootFollowsTheNewestConfirmedTime) {
  const std::int64_t real = system_seconds();
  add_song("Old");
  add_song("A");
  add_song("B");
  add_song("C");
  exec({"UPDATE change_log SET cl_timestamp = ?", {real - 7200}});
  exec("UPDATE songs SET song_year = 1990 WHERE song_title = 'Old'");
  exec({"UPDATE song_field_times SET sft_time = ?", {real - 5000}});
  exec(
      {"UPDATE change_log SET cl_timestamp = ? WHERE cl_rowid = (SELECT song_id FROM songs "
       "WHERE song_title = 'Old') AND cl_object_type = 3",
       {real - 5000}});
  start_a_run(3600 * 1000);
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  exec("UPDATE songs SET song_year = 2002 WHERE song_title = 'B'");
  // Ten seconds apart in the run.
  exec(
      "UPDATE song_field_times SET sft_time = sft_time + 10 WHERE sft_song_id = (SELECT song_id "
      "FROM songs WHERE song_title = 'B')");
  const std::int64_t a = field_time("A", kYear), b = field_time("B", kYear);
  exec("UPDATE unconfirmed_runs SET ur_boot = 'another boot'");
  start_a_run(-600 * 1000, false);
  exec("UPDATE songs SET song_year = 2003 WHERE song_title = 'C'");
  const std::int64_t c = field_time("C", kYear);

  answer_right();
  ASSERT_TRUE(clock_correction::confirmed());
  EXPECT_EQ(field_time("A", kYear), real - 5000 + 1);
  EXPECT_EQ(field_time("B", kYear), real - 5000 + 1 + (b - a));
  EXPECT_EQ(field_time("Old", kYear), real - 5000);
  EXPECT_GE(logged("A"), real - 5000 + 1);
  EXPECT_LE(logged("B"), real - 5000 + 1 + (b - a));
  EXPECT_LE(std::llabs(field_time("C", kYear) - (c + 600)), 1);
}

// A run an hour ahead names a playlist it keeps and one it deletes; it
// also deletes a playlist named while the time was confirmed. The naming
// times the run stamped move with it, also the one its deletion recorded
// (a playlist of that name named later elsewhere stays another one); the
// deletion of the older playlist keeps the naming time it knew.
TEST_F(ClockRunsTest, NamingTimesMoveWithTheRunAlsoAsADeletionRecordedThem) {
  const std::int64_t real = system_seconds();
  exec("INSERT INTO playlists (playlist_name) VALUES ('Old')");
  exec({"UPDATE playlists SET playlist_named_at = ? WHERE playlist_name = 'Old'", {real - 5000}});
  start_a_run(3600 * 1000);
  exec("INSERT INTO playlists (playlist_name) VALUES ('Kept')");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Gone')");
  const std::int64_t named =
      number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Gone'");
  EXPECT_LE(std::llabs(named - (real + 3600)), 2);
  exec("DELETE FROM playlists WHERE playlist_name IN ('Gone', 'Old')");
  auto knew = [&](const std::string& name) {
    return number(
        {"SELECT cl_rowid_related FROM change_log WHERE cl_object_type = 1 AND "
         "cl_operation = 3 AND cl_description = ?",
         {name}});
  };
  ASSERT_EQ(knew("Gone"), named);

  answer_right();
  ASSERT_TRUE(clock_correction::confirmed());
  const std::int64_t shift = clock_correction::first_shift_seconds();
  EXPECT_LE(std::llabs(shift + 3600), 1) << shift;
  EXPECT_EQ(knew("Gone"), named + shift);
  EXPECT_EQ(number("SELECT playlist_named_at FROM playlists WHERE playlist_name = 'Kept'"),
            named + shift);
  EXPECT_EQ(knew("Old"), real - 5000);
}

// A library whose stamps an older program marked unconfirmed, without
// records of its runs: those stamps count as a run of an unknown boot,
// after the newest confirmed time; a time confirmed before stays.
TEST_F(ClockRunsTest, AnOlderProgramsMarkBecomesARunOfAnUnknownBoot) {
  const std::int64_t real = system_seconds();
  add_song("Old");
  add_song("A");
  exec({"UPDATE change_log SET cl_timestamp = ?", {real - 7200}});
  exec("UPDATE songs SET song_year = 1990 WHERE song_title = 'Old'");
  exec({"UPDATE song_field_times SET sft_time = ?", {real - 5000}});
  exec({"UPDATE change_log SET cl_timestamp = ? WHERE cl_object_type = 3", {real - 5000}});
  exec("DELETE FROM unconfirmed_field_times; DELETE FROM unconfirmed_runs");
  const std::int64_t position = number("SELECT MAX(cl_id) FROM change_log");
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  exec(
      {"UPDATE song_field_times SET sft_time = ? WHERE sft_song_id = (SELECT song_id FROM songs "
       "WHERE song_title = 'A')",
       {real + 3000}});
  exec({"UPDATE change_log SET cl_timestamp = ? WHERE cl_id > ?", {real + 3000, position}});
  exec("DELETE FROM unconfirmed_field_times; DELETE FROM unconfirmed_runs");
  settings_store::instance().set_string(
      settings_keys::device_clock_unconfirmed,
      std::to_string(position) + " -1 " + std::to_string(real + 2990), true);
  start_a_run(0, false);
  EXPECT_EQ(number("SELECT count(*) FROM unconfirmed_runs"), 2);

  answer_right();
  ASSERT_TRUE(clock_correction::confirmed());
  EXPECT_EQ(field_time("A", kYear), real - 5000 + 1);
  EXPECT_EQ(logged("A"), real - 5000 + 1);
  EXPECT_EQ(field_time("Old", kYear), real - 5000);
}

// The first measurement takes the device's time only with the re-dating:
// while the library is held by another connection past the busy timeout,
// or a statement of the re-dating fails, the time stays unconfirmed (the
// stamps and their records as they were) and the next reply tries again.
TEST_F(ClockRunsTest, AMeasurementWithoutItsRedatingLeavesTheDeviceUnconfirmed) {
  add_song("A");
  start_a_run(3600 * 1000);
  exec("UPDATE songs SET song_year = 2001 WHERE song_title = 'A'");
  const std::int64_t stamped = field_time("A", kYear);
  const std::string marked = stored(settings_keys::device_clock_unconfirmed);
  auto unchanged = [&] {
    EXPECT_FALSE(clock_correction::confirmed());
    EXPECT_FALSE(orm::device_clock::process().measured());
    EXPECT_EQ(field_time("A", kYear), stamped);
    EXPECT_EQ(stored(settings_keys::device_clock_unconfirmed), marked);
    EXPECT_EQ(number("SELECT count(*) FROM unconfirmed_field_times"), 1);
  };
  {
    SCOPED_TRACE("the library busy");
    ASSERT_EQ(db().db().set_busy_timeout(100), SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("harmovanta.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    answer_right();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    unchanged();
  }
  {
    SCOPED_TRACE("a statement of the re-dating failing");
    exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF sft_time ON song_field_times BEGIN SELECT "
        "RAISE(ABORT, 'refused'); END");
    answer_right();
    unchanged();
    exec("DROP TRIGGER refuse");
  }
  answer_right();
  EXPECT_TRUE(clock_correction::confirmed());
  EXPECT_LE(std::llabs(field_time("A", kYear) - (stamped - 3600)), 1);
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
