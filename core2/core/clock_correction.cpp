#include "core/clock_correction.h"

#include <atomic>
#include <cerrno>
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

// Where this run's own stamps lie: change-log positions after `first_position`
// (up to `last_position`, the end of the log when the run's first merge
// began), times from `start_seconds` on.
struct run_window {
  bool known = false;
  std::int64_t first_position = 0;
  std::int64_t last_position = kNone;
  std::int64_t start_seconds = 0;
};

mutex g_lock;
run_window g_window GUARDED_BY(g_lock);
std::atomic<std::int64_t> g_first_shift{0};

run_window window() {
  mutex_guard guard(g_lock);
  return g_window;
}

bool parse_offset(const std::string& text, std::int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (value > kLargestOffsetMs || value < -kLargestOffsetMs) return false;
  out = value;
  return true;
}

// Seconds nearest to `ms`.
std::int64_t rounded_seconds(std::int64_t ms) {
  return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

// Shifts the run's own stamps by `seconds`, inside the caller's transaction.
orm::status shift_run_stamps(orm::dbo& db, const run_window& w, std::int64_t seconds) {
  // The songs and playlists whose changes this run logged before its first
  // merge: their field and naming times from the run's start on are the
  // run's own.
  const char* const kShifts[] = {
      ("UPDATE song_field_times SET sft_time = sft_time + ?1 WHERE sft_time >= ?4 AND "
       "sft_song_id IN (SELECT cl_rowid FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
       " AND cl_id > ?2 AND cl_id <= ?3)"),
      ("UPDATE playlists SET playlist_named_at = playlist_named_at + ?1 WHERE playlist_named_at >= "
       "?4 AND playlist_id IN (SELECT cl_rowid FROM change_log WHERE cl_object_type "
       "= " HV_SQL_OBJECT_PLAYLIST " AND cl_id > ?2 AND cl_id <= ?3)"),
      ("UPDATE change_log SET cl_timestamp = cl_timestamp + ?1 WHERE cl_id > ?2 AND cl_id <= ?3 "
       "AND cl_timestamp >= ?4"),
  };
  for (const char* sql : kShifts) {
    const orm::status s =
        db.run({sql, {seconds, w.first_position, w.last_position, w.start_seconds}});
    if (!s) return s;
  }
  return orm::status();
}

void keep(std::int64_t offset_ms) {
  if (!settings_store::instance().set_string(settings_keys::device_clock_offset_ms,
                                             std::to_string(offset_ms), true))
    write_error_log("clock_correction: the correction %lld ms was not kept",
                    static_cast<long long>(offset_ms));
}

}  // namespace

void restore(orm::dbo& db) {
  orm::device_clock& clock = orm::device_clock::process();
  std::int64_t offset = 0;
  const std::string kept =
      settings_store::instance().get_string(settings_keys::device_clock_offset_ms);
  if (parse_offset(kept, offset)) {
    clock.restore_offset_ms(offset);
    write_log("clock_correction: the device clock starts with the kept correction %lld ms",
              static_cast<long long>(offset));
  } else if (!kept.empty()) {
    write_error_log("clock_correction: the kept correction \"%.40s\" is no offset", kept.c_str());
  }
  run_window w;
  if (!db.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", w.first_position))
    return;  // no window: nothing stamped before the measurement is shifted
  w.start_seconds = clock.now_seconds();
  w.known = true;
  mutex_guard guard(g_lock);
  g_window = w;
}

void note_service_time(std::int64_t service_seconds, std::int64_t sent_ms,
                       std::int64_t received_ms) {
  orm::device_clock& clock = orm::device_clock::process();
  const run_window w = window();
  if (!w.known) {
    // No library in this process (a tool, a test of the calls).
    clock.note_service_time(service_seconds, sent_ms, received_ms);
    return;
  }
  if (clock.measured()) {
    const orm::device_clock::measurement m =
        clock.note_service_time(service_seconds, sent_ms, received_ms);
    if (m.moved) keep(m.after_ms);
    return;
  }
  // Perhaps the run's first measurement: the correction moves under the
  // library's write lock, so that no row is stamped between the move and
  // the shift of what came before it.
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::transaction t(db);
  const orm::device_clock::measurement m =
      clock.note_service_time(service_seconds, sent_ms, received_ms);
  if (!m.moved) return;
  if (m.first && t.began()) {
    const run_window now = window();
    const std::int64_t seconds = rounded_seconds(m.after_ms - m.before_ms);
    if (seconds != 0) {
      const orm::status shifted = shift_run_stamps(db, now, seconds);
      if (!shifted) {
        t.rollback(shifted);
        write_error_log("clock_correction: the run's stamps were not shifted by %lld s",
                        static_cast<long long>(seconds));
      } else {
        g_first_shift.store(seconds);
        write_log(
            "clock_correction: the device clock was %lld s off its kept correction: "
            "this run's stamps moved by %lld s",
            static_cast<long long>(-seconds), static_cast<long long>(seconds));
      }
    }
  }
  keep(m.after_ms);
}

void note_merge(orm::dbo& db, std::int64_t last_position) {
  if (orm::device_clock::of(db.db().handle()) != &orm::device_clock::process()) return;
  if (orm::device_clock::process().measured()) return;
  mutex_guard guard(g_lock);
  if (g_window.known && g_window.last_position == kNone) g_window.last_position = last_position;
}

std::int64_t first_shift_seconds() { return g_first_shift.load(); }

}  // namespace clock_correction
}  // namespace core2
