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
#include "core/unconfirmed_runs.h"
#include "orm/dbo.h"
#include "orm/device_clock.h"
#include "orm/transaction.h"
#include "orm/write_mutex.h"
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

// Records the run that starts now (its change-log rows after `position`,
// its stamps with `delta_ms`, an older program's mark first when there is
// one) and writes the mark `mark` for older programs, in one transaction:
// a mark without records is an older program's, records without a mark
// were confirmed by one. The run's id, 0 when it was not recorded.
std::int64_t open_run(orm::dbo& db, std::int64_t position, std::int64_t delta_ms,
                      const unconfirmed_runs::legacy_mark* legacy, const std::string& mark) {
  orm::transaction t(db);
  if (!t.began()) {
    t.rollback(t.begin_status());
    return 0;
  }
  std::int64_t id = 0;
  orm::status done =
      unconfirmed_runs::open(db, position, unconfirmed_runs::this_boot(), delta_ms, legacy, id);
  if (done &&
      !settings_store::instance().set_string(settings_keys::device_clock_unconfirmed, mark, true))
    done = orm::status::aborted("the mark was not written");
  if (!done) {
    t.rollback(done);
    return 0;
  }
  return t.commit() ? id : 0;
}

// One more level of the library's write lock, for a scope.
class write_lock_level {
 public:
  write_lock_level() { orm::write_mutex::lock(); }
  ~write_lock_level() { orm::write_mutex::unlock(); }
  write_lock_level(const write_lock_level&) = delete;
  write_lock_level& operator=(const write_lock_level&) = delete;
};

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
  if (!unconfirmed_runs::count(db, recorded))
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
      const orm::status forgotten = unconfirmed_runs::forget(db);
      if (!forgotten)
        write_error_log("clock_correction: the confirmed runs' records stay: %s",
                        forgotten.to_string().c_str());
      recorded = 0;
    }
    s.open = true;
    s.first_position = position;
    // Every time a new library holds is this run's.
    s.start_seconds = created ? 0 : now;
  }
  // A mark of an older program's, without runs of ours: it becomes a run
  // of a boot nobody knows.
  unconfirmed_runs::legacy_mark legacy;
  legacy.first_position = s.first_position;
  legacy.last_position = s.last_position == kNone ? -1 : s.last_position;
  legacy.start_seconds = s.start_seconds;
  const std::int64_t run = open_run(db, position, clock.steady_delta_ms(),
                                    joins && recorded == 0 ? &legacy : nullptr, span_text(s));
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
  // The write lock stays held past the commit, until the time has moved:
  // no row is stamped in between with the old time and no run to re-date
  // it.
  const write_lock_level held;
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
  unconfirmed_runs::measured_time measured;
  measured.boot = unconfirmed_runs::this_boot();
  measured.delta_ms = m.delta_ms;
  measured.now = now;
  measured.current = run;
  measured.current_shift = seconds;
  orm::status done = unconfirmed_runs::redate(db, measured);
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
  orm::ignore(unconfirmed_runs::close_open(db, last_position),
              "the merge's rows then count as the run's");
  mutex_guard guard(g_lock);
  if (g_span.open && g_span.last_position == kNone) g_span.last_position = last_position;
}

std::int64_t first_shift_seconds() { return g_first_shift.load(); }

}  // namespace clock_correction
}  // namespace core2
