/*
 * Keeps database records of the stretches of time in which the library was stamped by an
 * unconfirmed clock, and corrects those stamps once the real time is measured. open() ends the run
 * before, adds a row for the new one and stores the newest confirmed time as its floor. redate()
 * loads the runs in id order, works out a shift in seconds for each, applies it to change-log
 * rows, field times and playlist naming times, and finally drops the records. The steps build on
 * one another and stop at the first failure, so they belong in one write transaction of the
 * caller.
 */
#include "core/unconfirmed_runs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "dbschema/change_log_codes.h"
#include "dbschema/object_kinds.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"

namespace core2 {
namespace unconfirmed_runs {
namespace {

// The largest value serves two ends: as a last position it makes "cl_id <= last" hold for the
// whole log, and as a time it loses every MIN against a real stamp.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
// How far in the future of the measured now a stored time may lie (the
// whole seconds of the stamps and of the measurement).
constexpr std::int64_t kFutureMarginSeconds = 2;

// Seconds nearest to `ms`.
std::int64_t rounded_seconds(std::int64_t ms) {
  // Halves go away from zero: 1500 gives 2 and -1500 gives -2, while 1499 gives 1. The negative
  // side is rounded on its absolute value because integer division cuts toward zero.
  return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

// One run's record.
struct run_record {
  std::int64_t id = 0;
  // Exclusive: the run's rows are those with cl_id greater than this, up to and including last.
  std::int64_t first = 0;
  std::int64_t last = kNone;  // the last of its change-log positions; kNone: the log's end
  std::string boot;
  std::int64_t delta_ms = 0;
  // Newest confirmed time, in seconds, when the run was recorded; redate() places stamps of an
  // unknown boot after it.
  std::int64_t floor = 0;
};

// The order by id matters, as an open end is filled from the next run's start: firsts of 10 and 25
// give the earlier run the rows 11 to 25. On an error the vector may hold part of the runs, so the
// status must be checked first.
orm::status load_runs(orm::dbo& db, std::vector<run_record>& runs) {
  orm::sqlite3stmt read(db.db(),
                        "SELECT ur_id, ur_first_position, COALESCE(ur_last_position, -1), ur_boot, "
                        "ur_delta_ms, ur_floor FROM unconfirmed_runs ORDER BY ur_id");
  int code;
  while ((code = read.step()) == SQLITE_ROW) {
    run_record r;
    r.id = read.column_int64(0);
    r.first = read.column_int64(1);
    const std::int64_t last = read.column_int64(2);
    r.last = last < 0 ? kNone : last;
    read.get_string(3, r.boot);
    r.delta_ms = read.column_int64(4);
    r.floor = read.column_int64(5);
    runs.push_back(r);
  }
  // A run without an end of its own ends where the next one begins.
  for (std::size_t i = 0; i + 1 < runs.size(); ++i)
    if (runs[i].last == kNone) runs[i].last = runs[i + 1].first;
  // The code that ended the loop tells a normal end from a failed step.
  return read.status_of(code);
}

// The playlists whose naming time run ?4 stamped.
#define HV_RUN_NAMED_PLAYLISTS "SELECT un_playlist_id FROM unconfirmed_namings WHERE un_run = ?4"

// The newest time the library holds that no unconfirmed run stamped.
orm::status confirmed_floor(orm::dbo& db, std::int64_t& out) {
  // Takes the largest of three maxima, over change-log rows outside all run ranges, field times
  // and playlist naming times without a record. Each is coalesced to 0, because SQLite's MAX of
  // several arguments is NULL as soon as one is; an empty library therefore gives 0.
  const char* const kFloor =
      "SELECT MAX((SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log WHERE NOT EXISTS "
      "(SELECT 1 FROM unconfirmed_runs WHERE cl_id > ur_first_position AND (ur_last_position IS "
      "NULL OR cl_id <= ur_last_position))), (SELECT COALESCE(MAX(sft_time), 0) FROM "
      "song_field_times WHERE NOT EXISTS (SELECT 1 FROM unconfirmed_field_times WHERE "
      "uft_song_id = sft_song_id AND uft_field = sft_field)), (SELECT "
      "COALESCE(MAX(playlist_named_at), 0) FROM playlists WHERE playlist_id NOT IN (SELECT "
      "un_playlist_id FROM unconfirmed_namings)))";
  const orm::query_result got = db.select_first_int64(kFloor, out);
  return got ? orm::status() : got.status();
}

// Moves one run's stamps by `seconds`, none past `now`; the newest time
// they end at goes to `newest` (unchanged when the run stamped nothing).
orm::status shift_run(orm::dbo& db, const run_record& r, std::int64_t seconds, std::int64_t now,
                      std::int64_t& newest) {
  const std::int64_t last = r.last;
  // The naming times the run stamped, of the playlists there are and as
  // the deletions of the others (after the run began) recorded them.
  const char* const kShifts[] = {
      ("UPDATE song_field_times SET sft_time = MIN(sft_time + ?1, ?5) WHERE (sft_song_id, "
       "sft_field) IN (SELECT uft_song_id, uft_field FROM unconfirmed_field_times WHERE uft_run "
       "= ?4)"),
      ("UPDATE playlists SET playlist_named_at = MIN(playlist_named_at + ?1, ?5) WHERE "
       "playlist_id IN (" HV_RUN_NAMED_PLAYLISTS ")"),
      ("UPDATE change_log SET cl_rowid_related = MIN(cl_rowid_related + ?1, ?5) WHERE "
       "cl_object_type = " HV_SQL_OBJECT_PLAYLIST " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
       " AND cl_rowid_related > 0 AND cl_id > ?2 AND cl_rowid IN (" HV_RUN_NAMED_PLAYLISTS ")"),
      "UPDATE change_log SET cl_timestamp = MIN(cl_timestamp + ?1, ?5) WHERE cl_id > ?2 AND "
      "cl_id <= ?3",
  };
  // Without a shift the updates are skipped, but the newest stamp is still read below, since later
  // runs of an unknown boot must follow it.
  if (seconds != 0) {
    for (const char* sql : kShifts) {
      // The values are numbered ?1 to ?5 in this order, and all four statements share the list.
      // With a shift of 100 and a now of 1000, a stamp of 850 becomes 950 and one of 940 stops at
      // 1000.
      const orm::status done = db.run({sql, {seconds, r.first, last, r.id, now}});
      if (!done) return done;
    }
  }
  std::int64_t latest = 0;
  const orm::query_result got = db.select_first_int64(
      {"SELECT MAX(COALESCE((SELECT MAX(cl_timestamp) FROM change_log WHERE cl_id > ?1 AND cl_id "
       "<= ?2), 0), COALESCE((SELECT MAX(sft_time) FROM song_field_times WHERE (sft_song_id, "
       "sft_field) IN (SELECT uft_song_id, uft_field FROM unconfirmed_field_times WHERE uft_run = "
       "?3)), 0))",
       {r.first, last, r.id}},
      latest);
  if (!got) return got.status();
  newest = std::max(newest, latest);
  return orm::status();
}

// The earliest stamp of a run (none: kNone).
orm::status earliest_stamp(orm::dbo& db, const run_record& r, std::int64_t& out) {
  const std::int64_t last = r.last;
  // kNone is also bound as ?1 to stand for a source without stamps, because MIN over several
  // arguments would be NULL if one were. If all three are empty the result stays kNone, which
  // redate() takes as nothing to move.
  std::int64_t earliest = kNone;
  const orm::query_result got = db.select_first_int64(
      {"SELECT MIN(COALESCE((SELECT MIN(cl_timestamp) FROM change_log WHERE cl_id > ?2 AND cl_id "
       "<= ?3), ?1), COALESCE((SELECT MIN(sft_time) FROM song_field_times WHERE (sft_song_id, "
       "sft_field) IN (SELECT uft_song_id, uft_field FROM unconfirmed_field_times WHERE uft_run = "
       "?4)), ?1), COALESCE((SELECT MIN(playlist_named_at) FROM playlists WHERE playlist_id IN "
       "(" HV_RUN_NAMED_PLAYLISTS ")), ?1))",
       {kNone, r.first, last, r.id}},
      earliest);
  if (!got) return got.status();
  out = earliest;
  return orm::status();
}

}  // namespace

// Read once and kept for the life of the process. An empty id matches no run in redate(), so such
// runs are dated by their floor instead of by clock deltas.
const std::string& this_boot() {
  static const std::string boot = [] {
    std::string id;
    // The "e" closes the descriptor on exec, so a child program does not inherit it.
    std::FILE* in = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (in == nullptr) return id;
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    for (std::size_t i = 0; i < got; ++i) {
      const char c = text[i];
      // Keeps lowercase hex digits and hyphens, which drops the trailing newline; otherwise the id
      // would not compare equal to a clean one.
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') id += c;
    }
    // A boot id has 32 hex digits plus hyphens; anything shorter counts as unknown.
    return id.size() >= 32 ? id : std::string();
  }();
  return boot;
}

// An end position that is already set is kept. With no open run the update matches no row and
// still succeeds.
orm::status close_open(orm::dbo& db, std::int64_t last_position) {
  return db.run(
      {"UPDATE unconfirmed_runs SET ur_last_position = COALESCE(ur_last_position, ?), "
       "ur_open = 0 WHERE ur_open = 1",
       {last_position}});
}

orm::status count(orm::dbo& db, std::int64_t& count) {
  const orm::query_result got =
      db.select_first_int64("SELECT COUNT(*) FROM unconfirmed_runs", count);
  return got ? orm::status() : got.status();
}

orm::status forget(orm::dbo& db) {
  orm::status done = db.run("DELETE FROM unconfirmed_field_times");
  if (done) done = db.run("DELETE FROM unconfirmed_namings");
  if (done) done = db.run("DELETE FROM unconfirmed_runs");
  return done;
}

// The legacy run is inserted before the new one and so gets the lower id, which makes redate()
// treat it first. Its empty boot and closed state mean that it is dated by its floor and records
// no further stamps.
orm::status open(orm::dbo& db, std::int64_t position, const std::string& boot,
                 std::int64_t delta_ms, const legacy_mark* legacy, std::int64_t& id) {
  orm::status done;
  if (legacy != nullptr) {
    const std::int64_t last = legacy->last_position < 0 ? position : legacy->last_position;
    done =
        db.run({"INSERT INTO unconfirmed_runs (ur_first_position, ur_last_position, ur_boot, "
                "ur_delta_ms, ur_floor, ur_open) VALUES (?, ?, '', 0, 0, 0)",
                {legacy->first_position, last}});
    // Must be read before the next INSERT, which can change the connection's last row id.
    const std::int64_t run = db.last_insert_rowid();
    if (done)
      done =
          db.run({"INSERT OR REPLACE INTO unconfirmed_field_times SELECT sft_song_id, "
                  "sft_field, ?4 FROM song_field_times WHERE sft_time >= ?3 AND sft_song_id IN "
                  "(SELECT cl_rowid FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
                  " AND cl_id > ?1 AND cl_id <= ?2)",
                  {legacy->first_position, last, legacy->start_seconds, run}});
    // Measured after the legacy run and its field times are recorded, so that its own doubtful
    // stamps do not count as confirmed.
    std::int64_t floor = 0;
    if (done) done = confirmed_floor(db, floor);
    if (done)
      done = db.run({"UPDATE unconfirmed_runs SET ur_floor = ? WHERE ur_id = ?", {floor, run}});
  }
  // Comes before the INSERT, so that the new row is the one open run and is not closed itself.
  if (done) done = close_open(db, position);
  if (done)
    done =
        db.run({"INSERT INTO unconfirmed_runs (ur_first_position, ur_boot, ur_delta_ms, "
                "ur_floor, ur_open) VALUES (?, ?, ?, 0, 1)",
                {position, boot, delta_ms}});
  if (!done) return done;
  id = db.last_insert_rowid();
  // Measured with the run's own rows left out: a new library's first rows
  // are the run's.
  std::int64_t floor = 0;
  done = confirmed_floor(db, floor);
  if (done)
    done = db.run({"UPDATE unconfirmed_runs SET ur_floor = ? WHERE ur_id = ?", {floor, id}});
  return done;
}

orm::status redate(orm::dbo& db, const measured_time& m) {
  std::vector<run_record> runs;
  orm::status done = load_runs(db, runs);
  if (!done) return done;
  // No run stamps any more: while one is open, the triggers would record
  // the re-dating's own updates as its stamps, and an earlier run's
  // naming times would move again with it.
  done = db.run("UPDATE unconfirmed_runs SET ur_open = 0");
  if (!done) return done;
  // Lowest possible start, so that the first run's own floor decides in the max below.
  std::int64_t newest = std::numeric_limits<std::int64_t>::min();
  for (const run_record& r : runs) {
    std::int64_t seconds = 0;
    // Three cases: the measuring process knows its own error; a run of the same boot shares the
    // boot-time clock, so its error is the difference of the deltas (5000 ms recorded and 3605000
    // ms measured give 3600 s); others are placed by order alone.
    if (r.id == m.current) {
      seconds = m.current_shift;
    } else if (!r.boot.empty() && r.boot == m.boot) {
      seconds = rounded_seconds(m.delta_ms - r.delta_ms);
    } else {
      std::int64_t earliest = kNone;
      done = earliest_stamp(db, r, earliest);
      if (!done) return done;
      if (earliest == kNone) continue;
      // Puts the earliest stamp one second after the later of floor and newest: floor 1000, newest
      // 1200 and earliest 50 give 1151, so 50 becomes 1201 and 80 becomes 1231. Gaps within the
      // run survive unless the cap at now cuts in.
      seconds = std::max(r.floor, newest) + 1 - earliest;
      write_log(
          "unconfirmed_runs: the time of run %lld (another boot) cannot be known; its stamps "
          "follow %lld s",
          static_cast<long long>(r.id), static_cast<long long>(std::max(r.floor, newest)));
    }
    done = shift_run(db, r, seconds, m.now, newest);
    if (!done) return done;
    write_log("unconfirmed_runs: the stamps of run %lld (after change %lld) moved by %lld s",
              static_cast<long long>(r.id), static_cast<long long>(r.first),
              static_cast<long long>(seconds));
  }
  const char* const kFuture[] = {
      "UPDATE song_field_times SET sft_time = ?1 WHERE sft_time > ?1 + ?2",
      "UPDATE playlists SET playlist_named_at = ?1 WHERE playlist_named_at > ?1 + ?2",
      "UPDATE change_log SET cl_timestamp = ?1 WHERE cl_timestamp > ?1 + ?2",
  };
  // Covers the whole library, not just recorded runs. With a now of 1000, a time of 1002 stays and
  // 1003 becomes 1000.
  for (const char* sql : kFuture) {
    done = db.run({sql, {m.now, kFutureMarginSeconds}});
    if (!done) return done;
    if (db.changes() > 0)
      write_log("unconfirmed_runs: %d times in the future of the measured now brought back to it",
                db.changes());
  }
  // Last, because the shifts look up their rows through these records; left in place, a second
  // re-dating would move the same stamps again.
  return forget(db);
}

}  // namespace unconfirmed_runs
}  // namespace core2
