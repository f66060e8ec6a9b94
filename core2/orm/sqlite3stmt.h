// orm::sqlite3stmt: one prepared statement on an orm::sqlite3db.
//
// It owns its SQLite statement and finalises it when it is destroyed or
// prepared again. Every operation returns the SQLite result code; prepare
// and step are [[nodiscard]] (a failed bind shows in the step that follows).
// Prepare, step and the binds pass it through check(), which writes the
// SQL_ERROR trace line for errors when the connection traces, and keeps
// SQLite's message of a failure with the statement, read at the failure:
// status_of(code) answers it as an orm::status however many statements ran
// on the connection since (the connection's own message tells of the last
// one only). run() steps once and answers that status at once. Parameter
// indexes start at 1, column indexes at 0. Bound text is always copied by
// SQLite.
//
// Typical use:
//   orm::sqlite3stmt stmt(db.db(), "SELECT song_id FROM songs WHERE song_title = ?");
//   stmt.bind_string(1, title);
//   int code;
//   while ((code = stmt.step()) == SQLITE_ROW) ids.push_back(stmt.column_int64(0));
//   if (code != SQLITE_DONE) log(stmt.status_of(code).to_string());
//
//   orm::sqlite3stmt update(db.db(), "UPDATE songs SET song_rating = ? WHERE song_id = ?");
//   ...
//   const orm::status written = update.run();
//
// Thread safety: used by the thread that owns its connection.
#ifndef HARMOVANTA_CORE2_ORM_SQLITE3STMT_H_
#define HARMOVANTA_CORE2_ORM_SQLITE3STMT_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orm/bound_sql.h"
#include "orm/noncopyable.h"
#include "orm/status.h"

namespace orm {

class sqlite3db;

class sqlite3stmt : private noncopyable {
 public:
  explicit sqlite3stmt(sqlite3db& db);
  sqlite3stmt(sqlite3db& db, const char* sql);
  sqlite3stmt(sqlite3db& db, const std::string& sql) : sqlite3stmt(db, sql.c_str()) {}
  ~sqlite3stmt();

  // Compiles the first statement of `sql`, finalising any statement held
  // before. On failure no statement is held.
  [[nodiscard]] int prepare(const char* sql);
  [[nodiscard]] int prepare(const std::string& sql) { return prepare(sql.c_str()); }
  // As prepare; `rest` receives where the text goes on after the first
  // statement (at its end, or at a NUL, when there is nothing more).
  [[nodiscard]] int prepare(const char* sql, const char** rest);

  // SQLITE_ROW when a row is available, SQLITE_DONE when the statement ran
  // to completion, otherwise an error code: on a statement whose prepare
  // failed, the prepare's.
  [[nodiscard]] int step();
  // One step; ok for a row or the end, otherwise the failure with its
  // reason.
  [[nodiscard]] status run();
  // Makes the statement runnable again; bindings stay in place.
  int reset();
  int finalize();

  int check(int code);
  // `code`, which an operation of this statement returned, as a status;
  // an error carries the message SQLite gave when this statement failed
  // with it (SQLite's text for the code alone when it never did).
  status status_of(int code) const;
  bool is_prepared() const { return _stmt != nullptr; }
  sqlite3_stmt* handle() const { return _stmt; }
  sqlite3db& db() const { return *_db; }

  int column_count() const;
  const char* column_name(int i) const;
  int column_type(int i) const;  // SQLITE_INTEGER .. SQLITE_NULL
  std::int64_t column_int64(int i) const;
  double column_double(int i) const;
  // UTF-8 text, or null for NULL; valid until the next step, reset or finalize.
  const char* column_text(int i) const;
  // Index of the first result column named exactly `name` (byte-wise,
  // case-sensitive), -1 when there is none. The names are looked up in a
  // table made at the first call (a record reader asks for every column of
  // every row), checked against the statement's current name and made
  // again when a re-prepare changed the columns.
  int column_index(const char* name) const;

  // Readers: the out-value receives the column. A NULL text clears `out`.
  void get_string(int i, std::string& out) const;
  std::int64_t read_int64(int i, std::int64_t& out) const;
  std::int32_t read_int(int i, std::int32_t& out) const;
  std::uint32_t read_uint(int i, std::uint32_t& out) const;
  double read_double(int i, double& out) const;

  int bind_int64(int i, std::int64_t value);
  int bind_int(int i, std::int32_t value);          // sign-extended
  int bind_uint(int i, std::uint32_t value);        // zero-extended
  int bind_text(int i, const char* text);           // up to its first NUL
  int bind_string(int i, const std::string& text);  // whole, NULs included
  int bind_double(int i, double value);
  int bind_null(int i);
  // Binds `values` to the parameters 1, 2, ... in order. Their number must
  // equal the statement's parameter count; otherwise nothing is bound and
  // the answer is SQLITE_RANGE with the two numbers. The first failed bind
  // (or the failed prepare before it) is the answer, with its reason; a
  // caller does not step a statement whose binding failed.
  status bind_values(const std::vector<sql_value>& values);

 private:
  void index_columns() const;

  sqlite3db* _db;
  sqlite3_stmt* _stmt = nullptr;
  // SQLite's message at the last failure, and its code.
  std::string _failure_message;
  int _failure_code = SQLITE_OK;
  // The column names and, by name, the first column of each; the keys view
  // the names' own text.
  mutable std::vector<std::string> _names;
  mutable std::unordered_map<std::string_view, int> _columns;
};

// orm::statement_reset: resets a statement when the scope that uses it
// ends, whatever the way out. A statement that has been stepped and is not
// reset keeps its connection's read snapshot: later reads on that
// connection miss what other connections committed since, and its next
// "BEGIN IMMEDIATE" fails at once with SQLITE_BUSY. Every statement that
// outlives one use (a kept, prepared-once statement) is reset after use,
// not only before:
//
//   orm::statement_reset after_use(kept);
//   kept.bind_string(1, path);
//   if (kept.step() == SQLITE_ROW) ...
class statement_reset : private noncopyable {
 public:
  explicit statement_reset(sqlite3stmt& stmt) : _stmt(stmt) {}
  ~statement_reset() { _stmt.reset(); }

 private:
  sqlite3stmt& _stmt;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_SQLITE3STMT_H_
