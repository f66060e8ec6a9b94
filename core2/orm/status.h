// orm::status: the outcome of one operation on a connection, returned to the
// caller, in the manner of LevelDB's Status.
//
// It holds the SQLite result code and, for an error, SQLite's message as it
// was when the operation failed. A connection's own error message
// (sqlite3_errmsg) is overwritten by the next statement run on it; a status
// keeps the reason until the caller logs or passes it on, whatever ran on
// the connection meanwhile. The class is [[nodiscard]]: a caller that drops
// one on purpose says why with orm::ignore.
//
//   orm::status s = db.exec("UPDATE songs SET song_rating = 5");
//   if (!s) write_error_log("rating: %s", s.to_string().c_str());
//
// Thread safety: a value; copies may go to any thread.
#ifndef HARMOVANTA_CORE2_ORM_STATUS_H_
#define HARMOVANTA_CORE2_ORM_STATUS_H_

#include <string>
#include <utility>

#include "orm/result.h"

namespace orm {

class [[nodiscard]] status {
 public:
  // Success.
  status() = default;
  // `code` with the message that explains it (empty for success).
  status(int code, std::string message) : _code(code), _message(std::move(message)) {}

  // `code` explained by SQLite's text for the code alone.
  static status from_code(int code) {
    return is_sqlite_error(code) ? status(code, sqlite3_errstr(code)) : status(code, {});
  }
  // `code` explained by the connection's message, read now: call it right
  // after the failing operation.
  static status from_connection(sqlite3* handle, int code) {
    if (!is_sqlite_error(code)) return status(code, {});
    return status(code, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code));
  }
  // Work given up for a reason of the caller's own (not an SQLite error of
  // its own): SQLITE_ABORT with `why`.
  static status aborted(std::string why) { return status(SQLITE_ABORT, std::move(why)); }

  bool ok() const { return !is_sqlite_error(_code); }
  explicit operator bool() const { return ok(); }
  int code() const { return _code; }
  const std::string& message() const { return _message; }
  // "<message> (<code>)" for an error, "ok" otherwise.
  std::string to_string() const {
    return ok() ? std::string("ok") : _message + " (" + std::to_string(_code) + ")";
  }

 private:
  int _code = SQLITE_OK;
  std::string _message;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_STATUS_H_
