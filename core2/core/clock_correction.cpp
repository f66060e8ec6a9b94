#include "core/clock_correction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/object_kinds.h"
#include "orm/dbo.h"
#include "orm/device_clock.h"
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

// The unconfirmed stamps: change-log positions after `first_position` up
// to `last_position`, and the field and naming times from `start_seconds`
// on of the songs and playlists those rows name.
struct span {
  bool open = false;
  std::int64_t first_position = 0;
  std::int64_t last_position = kNone;
  std::int64_t start_seconds = 0;
};

mutex g_lock;
bool g_library GUARDED_BY(g_lock) = false;
span g_span GUARDED_BY(g_lock);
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

// Moves the unconfirmed stamps by `seconds`, none past `now`, and brings
// every time of the library that lies in the future of `now` back to it;
// inside the caller's transaction.
orm::status rebase(orm::dbo& db, const span& s, std::int64_t seconds, std::int64_t now) {
  if (s.open && seconds != 0) {
    // The songs and playlists whose changes were logged unconfirmed: their
    // field and naming times from the span's start on are its own.
    const char* const kShifts[] = {
        ("UPDATE song_field_times SET sft_time = MIN(sft_time + ?1, ?5) WHERE sft_time >= ?4 AND "
         "sft_song_id IN (SELECT cl_rowid FROM change_log WHERE cl_object_type "
         "= " HV_SQL_OBJECT_SONG " AND cl_id > ?2 AND cl_id <= ?3)"),
        ("UPDATE playlists SET playlist_named_at = MIN(playlist_named_at + ?1, ?5) WHERE "
         "playlist_named_at >= ?4 AND playlist_id IN (SELECT cl_rowid FROM change_log WHERE "
         "cl_object_type = " HV_SQL_OBJECT_PLAYLIST " AND cl_id > ?2 AND cl_id <= ?3)"),
        ("UPDATE change_log SET cl_timestamp = MIN(cl_timestamp + ?1, ?5) WHERE cl_id > ?2 AND "
         "cl_id <= ?3 AND cl_timestamp >= ?4"),
    };
    for (const char* sql : kShifts) {
      const orm::status done =
          db.run({sql, {seconds, s.first_position, s.last_position, s.start_seconds, now}});
      if (!done) return done;
    }
  }
  const char* const kFuture[] = {
      "UPDATE song_field_times SET sft_time = ?1 WHERE sft_time > ?1 + ?2",
      "UPDATE playlists SET playlist_named_at = ?1 WHERE playlist_named_at > ?1 + ?2",
      "UPDATE change_log SET cl_timestamp = ?1 WHERE cl_timestamp > ?1 + ?2",
  };
  for (const char* sql : kFuture) {
    const orm::status done = db.run({sql, {now, kFutureMarginSeconds}});
    if (!done) return done;
    if (db.changes() > 0)
      write_log("clock_correction: %d times in the future of the measured now brought back to it",
                db.changes());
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
  const std::int64_t now = clock.now_seconds();
  span s;
  const std::string marked =
      settings_store::instance().get_string(settings_keys::device_clock_unconfirmed);
  if (parse_span(marked, s)) {
    // An earlier run's stamps are still unconfirmed: this run's join them.
    // A log restored to a shorter one logs from its own end on.
    s.first_position = std::min(s.first_position, position);
    if (s.last_position == kNone) s.start_seconds = std::min(s.start_seconds, now);
  } else {
    if (!marked.empty())
      write_error_log("clock_correction: the unconfirmed stamps \"%.40s\" are no span; from now on",
                      marked.c_str());
    s.open = true;
    s.first_position = position;
    // Every time a new library holds is this run's.
    s.start_seconds = created ? 0 : now;
  }
  // Written only when it changed: most starts find the mark as they leave it.
  const std::string text = span_text(s);
  if (!clock.measured() && text != marked &&
      !settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, text, true))
    write_error_log("clock_correction: the unconfirmed stamps were not marked");
  write_log(
      "clock_correction: the device clock starts %s with %lld ms; its stamps are unconfirmed "
      "after change %lld and from %lld s on",
      kept.empty() ? "without a correction" : "with the kept correction",
      static_cast<long long>(offset), static_cast<long long>(s.first_position),
      static_cast<long long>(s.start_seconds));
  mutex_guard guard(g_lock);
  g_span = s;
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
  // Perhaps the run's first measurement: the time moves under the
  // library's write lock, so that no row is stamped between the move and
  // the re-basing of what came before it.
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::transaction t(db);
  const orm::device_clock::measurement m =
      clock.note_service_time(service_seconds, sent_ms, received_ms);
  if (m.first && t.began()) {
    const span s = current_span();
    const std::int64_t seconds = m.moved ? rounded_seconds(m.shift_ms) : 0;
    const orm::status rebased = rebase(db, s, seconds, clock.now_seconds());
    if (!rebased) {
      t.rollback(rebased);
      write_error_log("clock_correction: the unconfirmed stamps were not re-based by %lld s",
                      static_cast<long long>(seconds));
    } else if (settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, "",
                                                     true)) {
      {
        mutex_guard guard(g_lock);
        g_span.open = false;
      }
      g_first_shift.store(seconds);
      write_log(
          "clock_correction: the device's time is confirmed, %lld s off; the unconfirmed "
          "stamps (after change %lld, from %lld s on) moved by %lld s",
          static_cast<long long>(-seconds), static_cast<long long>(s.first_position),
          static_cast<long long>(s.start_seconds), static_cast<long long>(seconds));
    }
  }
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
  mutex_guard guard(g_lock);
  if (g_span.open && g_span.last_position == kNone) g_span.last_position = last_position;
}

std::int64_t first_shift_seconds() { return g_first_shift.load(); }

}  // namespace clock_correction
}  // namespace core2
