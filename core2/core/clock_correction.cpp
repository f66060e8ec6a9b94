#include "core/clock_correction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/change_log_codes.h"
#include "dbschema/object_kinds.h"
#include "orm/dbo.h"
#include "orm/device_clock.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace core2 {
namespace clock_correction {
namespace {

// A kept correction beyond this is no measurement (a clock never set is
// some decades off, not centuries).
constexpr std::int64_t kLargestOffsetMs = 200LL * 366 * 24 * 3600 * 1000;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
// A kept correction is written again when the device's time has moved
// from it by more than a measurement's own uncertainty.
constexpr std::int64_t kKeepAgainMs = 1000;
// How far in the future of the measured now a stored time may lie (the
// whole seconds of the stamps and of the measurement).
constexpr std::int64_t kFutureMarginSeconds = 2;

// The unconfirmed stamps as older programs mark them (the persisted
// setting device_clock_unconfirmed): change-log positions after
// `first_position` up to `last_position`, and the field and naming times
// from `start_seconds` on of the songs and playlists those rows name. The
// runs' own records are in the library's tables "unconfirmed_runs" and
// "unconfirmed_field_times"; the setting tells whether any are open (an
// older program that confirmed them cleared it).
struct span {
  bool open = false;
  std::int64_t first_position = 0;
  std::int64_t last_position = kNone;
  std::int64_t start_seconds = 0;
};

mutex g_lock;
bool g_library GUARDED_BY(g_lock) = false;
span g_span GUARDED_BY(g_lock);
// This process's run in "unconfirmed_runs" (0: none).
std::int64_t g_run GUARDED_BY(g_lock) = 0;
std::int64_t g_kept_ms GUARDED_BY(g_lock) = kNone;
std::atomic<std::int64_t> g_first_shift{0};

span current_span() {
  mutex_guard guard(g_lock);
  return g_span;
}

bool parse_number(const char*& at, std::int64_t& out) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(at, &end, 10);
  if (end == at || errno == ERANGE) return false;
  at = end;
  out = value;
  return true;
}

bool parse_offset(const std::string& text, std::int64_t& out) {
  if (text.empty()) return false;
  const char* at = text.c_str();
  std::int64_t value = 0;
  if (!parse_number(at, value) || *at != '\0') return false;
  if (value > kLargestOffsetMs || value < -kLargestOffsetMs) return false;
  out = value;
  return true;
}

// "<first> <last> <start>", last -1 for the end of the log.
std::string span_text(const span& s) {
  char text[80];
  std::snprintf(text, sizeof text, "%lld %lld %lld", static_cast<long long>(s.first_position),
                static_cast<long long>(s.last_position == kNone ? -1 : s.last_position),
                static_cast<long long>(s.start_seconds));
  return text;
}

bool parse_span(const std::string& text, span& out) {
  if (text.size() > 80) return false;
  const char* at = text.c_str();
  span s;
  if (!parse_number(at, s.first_position) || !parse_number(at, s.last_position) ||
      !parse_number(at, s.start_seconds) || *at != '\0')
    return false;
  if (s.first_position < 0 || s.last_position < -1 || s.start_seconds < 0) return false;
  if (s.last_position == -1) s.last_position = kNone;
  s.open = true;
  out = s;
  return true;
}

// Seconds nearest to `ms`.
std::int64_t rounded_seconds(std::int64_t ms) {
  return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

// The boot this process runs in: the kernel's boot id, which changes at
// every boot, as the boot-time clock starts again. Empty when unknown.
const std::string& this_boot() {
  static const std::string boot = [] {
    std::string id;
    std::FILE* in = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (in == nullptr) return id;
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    for (std::size_t i = 0; i < got; ++i) {
      const char c = text[i];
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') id += c;
    }
    return id.size() >= 32 ? id : std::string();
  }();
  return boot;
}

// One run's record.
struct run_record {
  std::int64_t id = 0;
  std::int64_t first = 0;
  std::int64_t last = kNone;  // after the effective end is known: inclusive
  std::string boot;
  std::int64_t delta_ms = 0;
  std::int64_t floor = 0;
};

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
  return read.status_of(code);
}

// The change-log rows of a run whose playlists got their name then.
#define HV_RUN_NAMED_PLAYLISTS                                                     \
  "SELECT cl_rowid FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST \
  " AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT ", " HV_SQL_CHANGE_LOG_UPDATE  \
  ") AND "                                                                         \
  "cl_id > ?2 AND cl_id <= ?3"

// The newest time the library holds that no unconfirmed run stamped.
orm::status confirmed_floor(orm::dbo& db, std::int64_t& out) {
  const char* const kFloor =
      "SELECT MAX((SELECT COALESCE(MAX(cl_timestamp), 0) FROM change_log WHERE NOT EXISTS "
      "(SELECT 1 FROM unconfirmed_runs WHERE cl_id > ur_first_position AND (ur_last_position IS "
      "NULL OR cl_id <= ur_last_position))), (SELECT COALESCE(MAX(sft_time), 0) FROM "
      "song_field_times WHERE NOT EXISTS (SELECT 1 FROM unconfirmed_field_times WHERE "
      "uft_song_id = sft_song_id AND uft_field = sft_field)), (SELECT "
      "COALESCE(MAX(playlist_named_at), 0) FROM playlists WHERE playlist_id NOT IN (SELECT "
      "cl_rowid FROM change_log, unconfirmed_runs WHERE cl_object_type = " HV_SQL_OBJECT_PLAYLIST
      " AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT ", " HV_SQL_CHANGE_LOG_UPDATE
      ") AND cl_id > ur_first_position AND (ur_last_position IS NULL OR cl_id <= "
      "ur_last_position))))";
  const orm::query_result got = db.select_first_int64(kFloor, out);
  return got ? orm::status() : got.status();
}

// Ends the open run at `last_position` (it stamps no more).
orm::status close_open_run(orm::dbo& db, std::int64_t last_position) {
  return db.run(
      {"UPDATE unconfirmed_runs SET ur_last_position = COALESCE(ur_last_position, ?), "
       "ur_open = 0 WHERE ur_open = 1",
       {last_position}});
}

// A run that starts unconfirmed: its change-log rows follow `position`,
// its stamps use `delta_ms`. Earlier runs' records stay. `legacy` is a
// mark an older program left without records: it becomes a run of an
// unknown boot first. The mark becomes `mark`, for older programs. The id
// of the run, 0 when it could not be recorded.
std::int64_t open_run(orm::dbo& db, std::int64_t position, std::int64_t delta_ms,
                      const span* legacy, const std::string& mark) {
  orm::transaction t(db);
  if (!t.began()) {
    t.rollback(t.begin_status());
    return 0;
  }
  orm::status done;
  if (legacy != nullptr) {
    const std::int64_t last = legacy->last_position == kNone ? position : legacy->last_position;
    done =
        db.run({"INSERT INTO unconfirmed_runs (ur_first_position, ur_last_position, ur_boot, "
                "ur_delta_ms, ur_floor, ur_open) VALUES (?, ?, '', 0, 0, 0)",
                {legacy->first_position, last}});
    if (done)
      done =
          db.run({"INSERT OR REPLACE INTO unconfirmed_field_times SELECT sft_song_id, "
                  "sft_field, last_insert_rowid() FROM song_field_times WHERE sft_time >= ?3 "
                  "AND sft_song_id IN (SELECT cl_rowid FROM change_log WHERE cl_object_type "
                  "= " HV_SQL_OBJECT_SONG " AND cl_id > ?1 AND cl_id <= ?2)",
                  {legacy->first_position, last, legacy->start_seconds}});
    std::int64_t floor = 0;
    if (done) done = confirmed_floor(db, floor);
    if (done)
      done =
          db.run({"UPDATE unconfirmed_runs SET ur_floor = ? WHERE ur_id = (SELECT MAX(ur_id) "
                  "FROM unconfirmed_runs)",
                  {floor}});
  }
  if (done) done = close_open_run(db, position);
  if (done)
    done =
        db.run({"INSERT INTO unconfirmed_runs (ur_first_position, ur_boot, ur_delta_ms, "
                "ur_floor, ur_open) VALUES (?, ?, ?, 0, 1)",
                {position, this_boot(), delta_ms}});
  std::int64_t id = 0;
  if (done) {
    const orm::query_result got =
        db.select_first_int64("SELECT MAX(ur_id) FROM unconfirmed_runs", id);
    if (!got) done = got.status();
  }
  // Measured with the run's own rows left out: a new library's first rows
  // are the run's.
  std::int64_t floor = 0;
  if (done) done = confirmed_floor(db, floor);
  if (done)
    done = db.run({"UPDATE unconfirmed_runs SET ur_floor = ? WHERE ur_id = ?", {floor, id}});
  // The mark goes with the records: a mark without them is an older
  // program's, records without a mark were confirmed by one.
  if (done &&
      !settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, mark, true))
    done = orm::status::aborted("the mark was not written");
  if (!done) {
    t.rollback(done);
    return 0;
  }
  const orm::status committed = t.commit();
  return committed ? id : 0;
}

// Moves one run's stamps by `seconds`, none past `now`; the newest time
// they end at goes to `newest` (unchanged when the run stamped nothing).
orm::status shift_run(orm::dbo& db, const run_record& r, std::int64_t seconds, std::int64_t now,
                      std::int64_t& newest) {
  const std::int64_t last = r.last == kNone ? std::numeric_limits<std::int64_t>::max() : r.last;
  // Naming times before the log's rows: the rows tell which playlists the
  // run named.
  const char* const kShifts[] = {
      ("UPDATE song_field_times SET sft_time = MIN(sft_time + ?1, ?5) WHERE (sft_song_id, "
       "sft_field) IN (SELECT uft_song_id, uft_field FROM unconfirmed_field_times WHERE uft_run "
       "= ?4)"),
      ("UPDATE playlists SET playlist_named_at = MIN(playlist_named_at + ?1, ?5) WHERE "
       "playlist_id IN (" HV_RUN_NAMED_PLAYLISTS ")"),
      "UPDATE change_log SET cl_timestamp = MIN(cl_timestamp + ?1, ?5) WHERE cl_id > ?2 AND "
      "cl_id <= ?3",
  };
  if (seconds != 0) {
    for (const char* sql : kShifts) {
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
  const std::int64_t last = r.last == kNone ? std::numeric_limits<std::int64_t>::max() : r.last;
  std::int64_t earliest = kNone;
  const orm::query_result got = db.select_first_int64(
      {"SELECT MIN(COALESCE((SELECT MIN(cl_timestamp) FROM change_log WHERE cl_id > ?2 AND cl_id "
       "<= ?3), ?4), COALESCE((SELECT MIN(sft_time) FROM song_field_times WHERE (sft_song_id, "
       "sft_field) IN (SELECT uft_song_id, uft_field FROM unconfirmed_field_times WHERE uft_run = "
       "?1)), ?4), COALESCE((SELECT MIN(playlist_named_at) FROM playlists WHERE playlist_id IN "
       "(" HV_RUN_NAMED_PLAYLISTS ")), ?4))",
       {r.id, r.first, last, kNone}},
      earliest);
  if (!got) return got.status();
  out = earliest;
  return orm::status();
}

// Re-dates the stamps of every unconfirmed run, each by its own error,
// and brings every time of the library that lies in the future of `now`
// back to it; inside the caller's transaction. The device's time is now
// the steady clock plus `delta_ms`; `current` is this process's run, whose
// stamps the measurement itself corrects (its error `current_shift`). A
// run of this boot was off by the difference of the deltas; a run of
// another boot (or an unknown one) by what nobody can know: its stamps keep
// their order and come just after the newest confirmed time the library
// held when it began (and after the runs before it), so that they beat no
// confirmed change.
orm::status redate(orm::dbo& db, std::int64_t delta_ms, std::int64_t now, std::int64_t current,
                   std::int64_t current_shift) {
  std::vector<run_record> runs;
  orm::status done = load_runs(db, runs);
  if (!done) return done;
  std::int64_t newest = std::numeric_limits<std::int64_t>::min();
  for (const run_record& r : runs) {
    std::int64_t seconds = 0;
    if (r.id == current) {
      seconds = current_shift;
    } else if (!r.boot.empty() && r.boot == this_boot()) {
      seconds = rounded_seconds(delta_ms - r.delta_ms);
    } else {
      std::int64_t earliest = kNone;
      done = earliest_stamp(db, r, earliest);
      if (!done) return done;
      if (earliest == kNone) continue;
      seconds = std::max(r.floor, newest) + 1 - earliest;
      write_log(
          "clock_correction: the time of run %lld (another boot) cannot be known; its stamps "
          "follow %lld s",
          static_cast<long long>(r.id), static_cast<long long>(std::max(r.floor, newest)));
    }
    done = shift_run(db, r, seconds, now, newest);
    if (!done) return done;
    write_log("clock_correction: the stamps of run %lld (after change %lld) moved by %lld s",
              static_cast<long long>(r.id), static_cast<long long>(r.first),
              static_cast<long long>(seconds));
  }
  const char* const kFuture[] = {
      "UPDATE song_field_times SET sft_time = ?1 WHERE sft_time > ?1 + ?2",
      "UPDATE playlists SET playlist_named_at = ?1 WHERE playlist_named_at > ?1 + ?2",
      "UPDATE change_log SET cl_timestamp = ?1 WHERE cl_timestamp > ?1 + ?2",
  };
  for (const char* sql : kFuture) {
    done = db.run({sql, {now, kFutureMarginSeconds}});
    if (!done) return done;
    if (db.changes() > 0)
      write_log("clock_correction: %d times in the future of the measured now brought back to it",
                db.changes());
  }
  for (const char* sql : {"DELETE FROM unconfirmed_field_times", "DELETE FROM unconfirmed_runs"}) {
    done = db.run(sql);
    if (!done) return done;
  }
  return orm::status();
}

void keep(std::int64_t offset_ms) {
  if (!settings_store::instance().set_string(settings_keys::device_clock_offset_ms,
                                             std::to_string(offset_ms), true)) {
    write_error_log("clock_correction: the correction %lld ms was not kept",
                    static_cast<long long>(offset_ms));
    return;
  }
  mutex_guard guard(g_lock);
  g_kept_ms = offset_ms;
}

// Keeps the device's correction when it moved from the kept one (a
// measurement moved the time, or the system clock was set or stepped).
void keep_if_moved(std::int64_t step_ms) {
  const std::int64_t offset = orm::device_clock::process().offset_ms();
  std::int64_t kept = kNone;
  {
    mutex_guard guard(g_lock);
    kept = g_kept_ms;
  }
  if (kept != kNone && std::llabs(offset - kept) <= kKeepAgainMs) return;
  if (step_ms != 0)
    write_log("clock_correction: the system clock was set by %lld s; the device's time stays",
              static_cast<long long>(rounded_seconds(step_ms)));
  keep(offset);
}

}  // namespace

void restore(orm::dbo& db, bool created) {
  orm::device_clock& clock = orm::device_clock::process();
  std::int64_t offset = 0;
  const std::string kept =
      settings_store::instance().get_string(settings_keys::device_clock_offset_ms);
  if (parse_offset(kept, offset)) {
    clock.restore_offset_ms(offset);
    mutex_guard guard(g_lock);
    g_kept_ms = offset;
  } else if (!kept.empty()) {
    write_error_log("clock_correction: the kept correction \"%.40s\" is no offset", kept.c_str());
  }
  std::int64_t position = 0;
  if (!created &&
      !db.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", position))
    return;  // no library: nothing stamped is re-based
  if (clock.measured()) {
    // The library opened again in a run whose time is confirmed.
    mutex_guard guard(g_lock);
    g_library = true;
    return;
  }
  const std::int64_t now = clock.now_seconds();
  span s;
  const std::string marked =
      settings_store::instance().get_string(settings_keys::device_clock_unconfirmed);
  std::int64_t recorded = 0;
  if (!db.select_first_int64("SELECT COUNT(*) FROM unconfirmed_runs", recorded))
    write_error_log("clock_correction: the unconfirmed runs were not read");
  const bool joins = parse_span(marked, s);
  if (joins) {
    // An earlier run's stamps are still unconfirmed: this run's join them.
    // A log restored to a shorter one logs from its own end on.
    s.first_position = std::min(s.first_position, position);
    if (s.last_position == kNone) s.start_seconds = std::min(s.start_seconds, now);
  } else {
    if (!marked.empty())
      write_error_log("clock_correction: the unconfirmed stamps \"%.40s\" are no span; from now on",
                      marked.c_str());
    if (recorded > 0) {
      // Runs of ours that a program without their records confirmed (and
      // re-dated its own way): nothing of theirs is unconfirmed any more.
      orm::ignore(db.run("DELETE FROM unconfirmed_field_times"), "a run's record stays: logged");
      orm::ignore(db.run("DELETE FROM unconfirmed_runs"), "a run's record stays: logged");
      recorded = 0;
    }
    s.open = true;
    s.first_position = position;
    // Every time a new library holds is this run's.
    s.start_seconds = created ? 0 : now;
  }
  // A mark of an older program's, without runs of ours: it becomes a run
  // of a boot nobody knows.
  const span* legacy = joins && recorded == 0 ? &s : nullptr;
  const std::int64_t run = open_run(db, position, clock.steady_delta_ms(), legacy, span_text(s));
  if (run == 0) write_error_log("clock_correction: this run's stamps were not recorded");
  write_log(
      "clock_correction: the device clock starts %s with %lld ms; its stamps are unconfirmed "
      "after change %lld (run %lld)",
      kept.empty() ? "without a correction" : "with the kept correction",
      static_cast<long long>(offset), static_cast<long long>(position),
      static_cast<long long>(run));
  mutex_guard guard(g_lock);
  g_span = s;
  g_run = run;
  g_library = true;
}

void note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                       std::int64_t received_ms) {
  orm::device_clock& clock = orm::device_clock::process();
  bool library = false;
  {
    mutex_guard guard(g_lock);
    library = g_library;
  }
  if (!library) {
    // No library in this process (a tool, a test of the calls).
    clock.note_service_time(service_seconds, sent_ms, received_ms);
    return;
  }
  const std::int64_t step = clock.system_step_ms();
  if (clock.measured()) {
    clock.note_service_time(service_seconds, sent_ms, received_ms);
    keep_if_moved(step);
    return;
  }
  // Perhaps the run's first measurement. The time is taken only with the
  // re-dating of what was stamped before it, in one transaction under the
  // library's write lock, so that no row is stamped between the two; when
  // the re-dating cannot be done (the library busy, a statement failing),
  // the device's time stays as it was, unconfirmed, and the next reply
  // tries again.
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::transaction t(db);
  if (!t.began()) {
    t.rollback(t.begin_status());
    write_error_log(
        "clock_correction: the library is busy; the device's time stays unconfirmed until the "
        "next reply");
    return;
  }
  if (clock.measured()) {
    // Another reply confirmed it meanwhile.
    clock.note_service_time(service_seconds, sent_ms, received_ms);
    keep_if_moved(step);
    return;
  }
  const orm::device_clock::measurement m = clock.measure(service_seconds, sent_ms, received_ms);
  if (!m.valid) return;
  const std::int64_t now =
      std::max(clock.steady_ms() + m.delta_ms, clock.seen_seconds() * 1000) / 1000;
  const std::int64_t seconds = m.moved ? rounded_seconds(m.shift_ms) : 0;
  std::int64_t run = 0;
  {
    mutex_guard guard(g_lock);
    run = g_run;
  }
  orm::status done = redate(db, m.delta_ms, now, run, seconds);
  if (done &&
      !settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, "", true))
    done = orm::status::aborted("the mark was not cleared");
  if (!done)
    t.rollback(done);
  else
    done = t.commit();
  if (!done) {
    write_error_log(
        "clock_correction: the unconfirmed stamps were not re-dated (%s); the device's time stays "
        "unconfirmed until the next reply",
        done.to_string().c_str());
    return;
  }
  clock.take(m);
  const span s = current_span();
  {
    mutex_guard guard(g_lock);
    g_span.open = false;
    g_run = 0;
  }
  g_first_shift.store(seconds);
  write_log(
      "clock_correction: the device's time is confirmed, %lld s off; the unconfirmed stamps "
      "(after change %lld) were re-dated",
      static_cast<long long>(-seconds), static_cast<long long>(s.first_position));
  keep_if_moved(step);
}

bool confirmed() {
  {
    mutex_guard guard(g_lock);
    if (!g_library) return true;
  }
  return orm::device_clock::process().measured();
}

void note_merge(orm::dbo& db, std::int64_t last_position) {
  if (orm::device_clock::of(db.db().handle()) != &orm::device_clock::process()) return;
  if (orm::device_clock::process().measured()) return;
  orm::ignore(close_open_run(db, last_position), "the merge's rows then count as the run's");
  mutex_guard guard(g_lock);
  if (g_span.open && g_span.last_position == kNone) g_span.last_position = last_position;
}

std::int64_t first_shift_seconds() { return g_first_shift.load(); }

}  // namespace clock_correction
}  // namespace core2
