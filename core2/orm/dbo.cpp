#include "orm/dbo.h"

#include <string>
#include <string_view>

#include "orm/write_mutex.h"
#include "utils/log.h"

namespace orm {
namespace {

// The pause between two attempts to switch a busy file to WAL.
constexpr int kWalRetryMs = 10;

// SQLite's own words for a COMMIT without a transaction.
constexpr char kNoTransaction[] = "cannot commit - no transaction is active";

// The status of an exec: its code with the message sqlite3_exec gave, or
// SQLite's text for the code when it gave none.
status exec_status(int code, std::string message) {
  if (is_sqlite_error(code) && message.empty()) return status::from_code(code);
  return status(code, std::move(message));
}

// True when `rest`, the text after a statement, holds nothing SQLite
// would run: blanks, comments and empty statements (";"). A NUL counts as
// more: SQLite would stop reading there, and what follows would be lost.
bool nothing_to_run(sqlite3* handle, std::string_view rest) {
  if (rest.find('\0') != std::string_view::npos) return false;
  const char* at = rest.data();
  const char* const end = at + rest.size();
  while (at < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    const int code = sqlite3_prepare_v2(handle, at, static_cast<int>(end - at), &next, &after);
    sqlite3_finalize(next);
    if (code != SQLITE_OK || next != nullptr) return false;
    if (after == nullptr || after <= at) return false;
    at = after;
  }
  return true;
}

// The part of `rest` a refusal quotes.
std::string excerpt(std::string_view rest) {
  constexpr std::size_t kQuoted = 60;
  std::string out(rest.substr(0, kQuoted));
  for (char& c : out)
    if (c == '\0' || c == '\n') c = ' ';
  return rest.size() > kQuoted ? out + "..." : out;
}

}  // namespace

sqlite3db& sqlite_copy_proxy::handle() { return _target->db(); }

status dbo::open(const std::string& path, bool trace, int busy_timeout_ms, bool create) {
  _opened = open_file(path, trace, busy_timeout_ms, create);
  return _opened;
}

status dbo::open_file(const std::string& path, bool trace, int busy_timeout_ms, bool create) {
  const int opened = _db.open(path, SQLITE_OPEN_FULLMUTEX, trace, create);
  if (is_sqlite_error(opened)) return status_of(opened);
  // The timeout first: switching a new file to WAL writes to it, and
  // another process may be writing at that moment. Its failure and the
  // pragmas' are traced; none stops the open (the journal check below does).
  ignore(_db.set_busy_timeout(busy_timeout_ms), "traced");
  ignore(_db.exec("PRAGMA foreign_keys = ON"), "traced");
  // The library's triggers keep counters with statements whose subqueries
  // build small temporary tables (an IN list, a DISTINCT) for every row
  // they touch; in a temporary file each costs a file of its own, which
  // made a song insertion about twice as slow.
  ignore(_db.exec("PRAGMA temp_store = MEMORY"), "traced");
  // The pragma answers the journal mode in force afterwards: one that
  // could not be switched (an I/O error on that first write, a file system
  // without shared memory) answers the old mode without an error. Readers
  // beside a writer need WAL, so a connection without it is a failed open:
  // it is closed, and every statement on it fails.
  // The switch needs the file to itself for a moment; SQLite answers busy
  // at once, without waiting, when another connection is in the way, so
  // the pragma is tried again for as long as the busy timeout.
  // The pragma's own failure keeps its message; a journal left in another
  // mode is told by SQLite's text for SQLITE_CANTOPEN.
  status failed = status::from_code(SQLITE_CANTOPEN);
  std::string mode;
  for (int waited_ms = 0;; waited_ms += kWalRetryMs) {
    sqlite3stmt wal(_db);
    int code = wal.prepare("PRAGMA journal_mode = WAL");
    if (code == SQLITE_OK) code = wal.step();
    if (code == SQLITE_ROW) wal.get_string(0, mode);
    if (is_sqlite_error(code)) failed = wal.status_of(code);
    if ((code & 0xff) != SQLITE_BUSY || waited_ms >= busy_timeout_ms) break;
    sqlite3_sleep(kWalRetryMs);
  }
  if (mode == "wal") return status();
  _db.check(failed.code());  // the SQL_ERROR trace line
  _db.close();
  return failed;
}

status dbo::exec(const char* sql, std::string* error) {
  std::string message;
  const int code = _db.exec(sql, &message);
  if (error != nullptr) *error = message;
  return exec_status(code, std::move(message));
}

int dbo::changes() const { return _db.handle() != nullptr ? sqlite3_changes(_db.handle()) : 0; }

status dbo::begin() {
  write_mutex::lock();
  return exec("BEGIN IMMEDIATE");
}

status dbo::commit() {
  if (is_autocommit()) {
    // Nothing to commit: "BEGIN IMMEDIATE" failed, or SQLite rolled back
    // after an error. The caller holds that failure's status; this answer
    // only says that nothing was committed.
    write_mutex::unlock();
    return status(SQLITE_ERROR, kNoTransaction);
  }
  status committed = exec("COMMIT");
  // SQLite keeps the transaction open after some COMMIT failures (a busy
  // reader, a full disk): end it here, so that the lock is never released
  // while this connection still holds a write transaction.
  if (!committed && !is_autocommit()) {
    ignore(_db.exec("ROLLBACK"), "the commit's failure is the answer");
  }
  write_mutex::unlock();
  return committed;
}

bool dbo::rollback(const status& reason) {
  core2::write_error_log("orm::dbo::rollback: %s", reason.to_string().c_str());
  status rolled_back;
  // After a failed "BEGIN IMMEDIATE" (or a failure that made SQLite roll
  // back on its own) there is nothing left to roll back.
  if (!is_autocommit()) {
    std::string message;
    const int code = _db.exec("ROLLBACK", &message);
    rolled_back = exec_status(code, std::move(message));
    if (!rolled_back) {
      core2::write_error_log("orm::dbo::rollback: ROLLBACK failed: %s",
                             rolled_back.to_string().c_str());
    }
  }
  write_mutex::unlock();
  return rolled_back.ok();
}

status dbo::run(const bound_sql& sql) {
  sqlite3stmt stmt(_db);
  const char* rest = nullptr;
  ignore(stmt.prepare(sql.text.c_str(), &rest), "a failed prepare fails the binding");
  if (stmt.is_prepared() && rest != nullptr) {
    const std::string_view after(rest, sql.text.size() - (rest - sql.text.c_str()));
    if (!nothing_to_run(_db.handle(), after)) {
      return status(SQLITE_MISUSE,
                    "dbo::run runs one statement; the text goes on after it: " + excerpt(after));
    }
  }
  status done = stmt.bind_values(sql.values);
  int code = done.code();
  if (done) {
    while ((code = stmt.step()) == SQLITE_ROW) {
    }
    done = stmt.status_of(code);
  }
  return done;
}

template <typename RowFn>
status dbo::for_each_row(const bound_sql& sql, RowFn row) {
  sqlite3stmt stmt(_db, sql.text);
  const status bound = stmt.bind_values(sql.values);
  if (!bound) return bound;
  int code;
  while ((code = stmt.step()) == SQLITE_ROW) row(stmt);
  return stmt.status_of(code);
}

int dbo::select_first(const bound_sql& sql, sqlite3stmt& stmt) {
  ignore(stmt.prepare(sql.text), "a failed prepare fails the binding or the step");
  const status bound = stmt.bind_values(sql.values);
  return bound ? stmt.step() : bound.code();
}

status dbo::status_of(int code) const { return status::from_connection(_db.handle(), code); }

query_result dbo::select_first_int64(const bound_sql& sql, std::int64_t& out) {
  sqlite3stmt stmt(_db);
  const int code = select_first(sql, stmt);
  if (code != SQLITE_ROW) return query_result(false, stmt.status_of(code));
  out = stmt.column_int64(0);
  return query_result(true, status());
}

query_result dbo::select_string(const bound_sql& sql, std::string& out) {
  sqlite3stmt stmt(_db);
  const int code = select_first(sql, stmt);
  if (code != SQLITE_ROW) return query_result(false, stmt.status_of(code));
  stmt.get_string(0, out);
  return query_result(true, status());
}

query_result dbo::select_strings(const bound_sql& sql, std::vector<std::string>& out) {
  out.clear();
  const status done = for_each_row(sql, [&out](sqlite3stmt& stmt) {
    out.emplace_back();
    stmt.get_string(0, out.back());
  });
  return query_result(done.ok(), done);
}

query_result dbo::select_id_string_pairs(const bound_sql& sql,
                                         std::vector<std::pair<std::int64_t, std::string>>& out) {
  out.clear();
  const status done = for_each_row(sql, [&out](sqlite3stmt& stmt) {
    out.emplace_back(stmt.column_int64(0), std::string());
    stmt.get_string(1, out.back().second);
  });
  return query_result(done.ok(), done);
}

query_result dbo::select_int64_pairs(const bound_sql& sql,
                                     std::vector<std::pair<std::int64_t, std::int64_t>>& out) {
  out.clear();
  const status done = for_each_row(sql, [&out](sqlite3stmt& stmt) {
    out.emplace_back(stmt.column_int64(0), stmt.column_int64(1));
  });
  return query_result(done.ok(), done);
}

query_result dbo::select_int64s(const bound_sql& sql, std::vector<std::int64_t>& out) {
  out.clear();
  const status done =
      for_each_row(sql, [&out](sqlite3stmt& stmt) { out.push_back(stmt.column_int64(0)); });
  return query_result(done.ok(), done);
}

}  // namespace orm
