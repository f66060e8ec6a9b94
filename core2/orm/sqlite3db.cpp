#include "orm/sqlite3db.h"

#include <cstdio>

#include "orm/result.h"

namespace orm {
namespace {

// SQLite counts the memory it uses behind one process-wide mutex that
// every allocation takes. The program never reads those figures, and with a
// connection on each of many threads that mutex is where readers (each
// preparing its own statements) wait for one another, so the counting is
// switched off before SQLite starts. Configuration after SQLite has
// started is refused, harmlessly.
const int g_memory_status_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

}  // namespace

sqlite3db::~sqlite3db() { close(); }

int sqlite3db::open(const std::string& path, int flags, bool trace, bool create) {
  close();
  _trace = trace;
  if ((flags & SQLITE_OPEN_READONLY) == 0) {
    flags |= SQLITE_OPEN_READWRITE;
    if (create) flags |= SQLITE_OPEN_CREATE;
  }
  return check(sqlite3_open_v2(path.c_str(), &_handle, flags, nullptr));
}

int sqlite3db::exec(const char* sql, std::string* error) {
  if (_trace) std::fprintf(stderr, "SQL_EXEC(%p): %s\n", static_cast<void*>(_handle), sql);
  char* message = nullptr;
  int code = sqlite3_exec(_handle, sql, nullptr, nullptr, &message);
  if (message != nullptr) {
    if (error != nullptr) *error = message;
    sqlite3_free(message);
  }
  return check(code);
}

int sqlite3db::check(int code) const {
  if (is_sqlite_error(code)) trace_error(code);
  return code;
}

void sqlite3db::trace_error(int code) const {
  if (!_trace) return;
  std::fprintf(stderr, "SQL_ERROR(%p - %d): %s\n", static_cast<void*>(_handle), code,
               sqlite3_errmsg(_handle));
}

int sqlite3db::set_busy_timeout(int milliseconds) {
  if (_handle == nullptr) return check(SQLITE_MISUSE);
  return check(sqlite3_busy_timeout(_handle, milliseconds));
}

void sqlite3db::close() {
  if (_handle == nullptr) return;
  // Fails only for a handle that is not a connection.
  ignore(sqlite3_close_v2(_handle), "closing a valid handle succeeds");
  _handle = nullptr;
}

bool sqlite3db::is_autocommit() const {
  return _handle == nullptr || sqlite3_get_autocommit(_handle) != 0;
}

std::int64_t sqlite3db::last_insert_rowid() const {
  return _handle != nullptr ? sqlite3_last_insert_rowid(_handle) : 0;
}

}  // namespace orm
