// orm::sqlite3db: the owner of one open SQLite connection.
//
// Every operation returns its SQLite result code, and the ones that can fail
// in use are [[nodiscard]]: the caller handles the code or drops it with
// orm::ignore and a reason. Nothing of an operation's outcome is kept here:
// the code a call returned is the only answer. It keeps the connection's
// trace switch. With the switch set, it and every statement
// built on it write these lines to standard error:
//   "SQL_STMT(%p): %s"       a statement is prepared (connection, SQL)
//   "SQL_EXEC(%p): %s"       a text is executed (connection, SQL)
//   "SQL_ERROR(%p - %d): %s" an error code passed through check (connection,
//                            code, SQLite's message)
// The switch is fixed when the connection is opened.
//
// Thread safety: a connection and its statements are used by one thread at
// a time. Connections are opened in SQLite's serialised mode, so a stray use
// from another thread is still safe inside SQLite.
#ifndef HARMOVANTA_CORE2_ORM_SQLITE3DB_H_
#define HARMOVANTA_CORE2_ORM_SQLITE3DB_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "orm/noncopyable.h"

namespace orm {

class sqlite3db : private noncopyable {
 public:
  sqlite3db() = default;
  ~sqlite3db();  // closes the connection if it is open

  // Opens `path` (UTF-8) with `flags` | SQLITE_OPEN_READWRITE and, when
  // `create` is set, SQLITE_OPEN_CREATE; `flags` holding
  // SQLITE_OPEN_READONLY opens read-only instead. Returns the code through
  // check().
  [[nodiscard]] int open(const std::string& path, int flags, bool trace, bool create = true);

  // Executes `sql` (one or more statements, rows ignored). When SQLite gives
  // an error message it is copied into `error` if one was passed.
  [[nodiscard]] int exec(const char* sql, std::string* error = nullptr);

  // Writes the SQL_ERROR trace line for an error `code`, and returns `code`.
  int check(int code) const;

  [[nodiscard]] int set_busy_timeout(int milliseconds);

  // Closes the connection. sqlite3_close_v2 defers the close until the last
  // statement prepared on it is finalised, so a statement still held
  // elsewhere cannot keep the handle from being released.
  void close();

  bool is_autocommit() const;
  std::int64_t last_insert_rowid() const;
  bool trace() const { return _trace; }
  sqlite3* handle() const { return _handle; }

  // Writes the SQL_ERROR trace line for `code` when tracing is on.
  void trace_error(int code) const;

 private:
  sqlite3* _handle = nullptr;
  bool _trace = false;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_SQLITE3DB_H_
