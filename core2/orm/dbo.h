// orm::dbo: one open SQLite connection and the vocabulary for running SQL on
// it: execute a text, run a query into plain values, and begin, commit or
// roll back write transactions under the process-wide write lock.
//
// A connection is opened in SQLite's serialised mode with foreign keys on,
// the WAL journal and a busy timeout. Nothing throws, and the connection
// keeps no outcome of its own: every operation answers what happened to it.
// exec, begin and commit return an orm::status that holds the reason of a
// failure (code and message, read when it happened); the queries and the
// record writers return an orm::query_result, which holds one too. A caller
// that logs or passes on a failure takes its reason from that answer, so a
// later statement on the connection cannot replace it before it is read.
// A rollback is told why it is made and logs it. The one outcome a
// connection keeps is its open's (open_status), which nothing changes
// afterwards.
//
// Query functions prepare their text, bind its values (orm/bound_sql.h:
// every value from a row, a peer, a file or a user is bound, never pasted
// into the text), step it and finalise the statement before they return.
// A plain text converts to a bound_sql without values.
//
// Row records (orm/row_visitors.h) are read with select, select_list and
// fetch, and written with the row modifiers of orm/row_modifier.h: one
// record at a time (insert, update, exec_insert, exec_update) or a whole
// range with one prepared statement (insert_all, update_all, remove_all),
// always inside the caller's orm::transaction:
//
//   std::vector<genre> genres = ...;
//   {
//     orm::transaction t(db);
//     ok = db.insert_all(genres);  // every genre_id is set
//   }
//   db.select_list("SELECT * FROM genres ORDER BY genre_name", genres);
//
// Concrete connections are orm::proxied_dbo<P>: the connection manager's
// per-thread connections and standalone connections to a given file.
//
// Thread safety: a connection is used by one thread at a time.
#ifndef HARMOVANTA_CORE2_ORM_DBO_H_
#define HARMOVANTA_CORE2_ORM_DBO_H_

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orm/bound_sql.h"
#include "orm/noncopyable.h"
#include "orm/query_result.h"
#include "orm/result.h"
#include "orm/row_modifier.h"
#include "orm/row_visitors.h"
#include "orm/sqlite3db.h"
#include "orm/sqlite3stmt.h"
#include "orm/sqlite_proxy.h"
#include "orm/status.h"

namespace orm {

class dbo : private noncopyable {
 public:
  virtual ~dbo() = default;

  // The proxy that resolves to this connection; it lives as long as the
  // connection.
  virtual sqlite_proxy& proxy() = 0;

  // How the open went: ok, or the failure with SQLite's message. A
  // connection whose open failed stays usable as an object: every
  // statement on it fails with SQLite's codes.
  const status& open_status() const { return _opened; }

  // Executes `sql`; the status of its first failing statement, with
  // SQLite's message (also copied into `error` when one is passed).
  status exec(const char* sql, std::string* error = nullptr);
  status exec(const std::string& sql, std::string* error = nullptr) {
    return exec(sql.c_str(), error);
  }
  // Runs the one statement of `sql` with its values bound, to its end;
  // the status of its binding or its last step, with the statement's own
  // reason. A text that goes on after its statement with more than blanks,
  // comments and ";" (a second statement, or a NUL) is refused before
  // anything runs: SQLITE_MISUSE, with the rest quoted. exec runs a text of
  // several statements.
  status run(const bound_sql& sql);

  // True when no transaction is open on this connection.
  bool is_autocommit() const { return _db.is_autocommit(); }
  // Rows touched by the last statement.
  int changes() const;
  std::int64_t last_insert_rowid() const { return _db.last_insert_rowid(); }
  sqlite3db& db() { return _db; }

  // Write transactions. begin takes the process-wide write lock, then runs
  // "BEGIN IMMEDIATE"; the lock stays held whatever the outcome. commit runs
  // "COMMIT" and releases the lock once; when the COMMIT fails while SQLite
  // keeps the transaction open, it is rolled back first, so the connection
  // is always back in autocommit and the lock free. When no transaction is
  // open ("BEGIN IMMEDIATE" failed, or SQLite rolled back after an error)
  // commit only releases the lock and answers SQLITE_ERROR with "cannot
  // commit - no transaction is active": the reason is the status of the
  // begin or of the statement that failed, which the caller holds
  // (orm::transaction answers its begin's). rollback runs "ROLLBACK"
  // (unless no transaction is open) and releases the lock; it writes
  // `reason`, the failure that made the caller give the work up, to the
  // error log. begin and commit return the status of their statement;
  // rollback logs a failure of its own too and answers whether the ROLLBACK
  // succeeded.
  status begin();
  status commit();
  bool rollback(const status& reason);

  // The queries answer an orm::query_result (orm/query_result.h): true
  // when they got what they asked for, with the status that keeps the
  // reason of a failure.
  //
  // Column 0 of the first row; true when a row came (`out` is unchanged
  // otherwise).
  query_result select_first_int64(const bound_sql& sql, std::int64_t& out);
  // Column 0 of the first row as text (NULL gives ""); true when a row came.
  query_result select_string(const bound_sql& sql, std::string& out);
  // Column 0 of every row as text; true unless the query ended in an error.
  query_result select_strings(const bound_sql& sql, std::vector<std::string>& out);
  // (column 0 as a 64-bit integer, column 1 as text) of every row.
  query_result select_id_string_pairs(const bound_sql& sql,
                                      std::vector<std::pair<std::int64_t, std::string>>& out);
  // (column 0, column 1) of every row, both as 64-bit integers.
  query_result select_int64_pairs(const bound_sql& sql,
                                  std::vector<std::pair<std::int64_t, std::int64_t>>& out);
  // Column 0 of every row as a 64-bit integer (NULL gives 0).
  query_result select_int64s(const bound_sql& sql, std::vector<std::int64_t>& out);

  // The first row of `sql` read into `row`; true when a row came (`row` is
  // untouched otherwise).
  template <typename T>
  query_result select(const bound_sql& sql, T& row) {
    sqlite3stmt stmt(_db);
    const int code = select_first(sql, stmt);
    if (code != SQLITE_ROW) return query_result(false, stmt.status_of(code));
    row_reader<T>(stmt, proxy()).read(row);
    return query_result(true, status());
  }

  // Every row of `sql`, each read into a default-constructed record; true
  // unless the query ended in an error (`rows` then holds the rows read
  // before it).
  template <typename T>
  query_result select_list(const bound_sql& sql, std::vector<T>& rows) {
    rows.clear();
    sqlite3stmt stmt(_db, sql.text);
    const status bound = stmt.bind_values(sql.values);
    const int code = bound ? read_rows(stmt, proxy(), rows) : bound.code();
    return query_result(!is_sqlite_error(code), stmt.status_of(code));
  }

  // Steps a statement the caller prepared (and bound); on a row reads it
  // into `row`. With `reset` the statement is reset for new bindings.
  // Without it a statement left on a row keeps the connection's read
  // snapshot until it is reset: a caller that steps on through the rows
  // resets it after use with an orm::statement_reset. True when a row
  // came.
  template <typename T>
  bool fetch(sqlite3stmt& stmt, T& row, bool reset) {
    const bool got = stmt.step() == SQLITE_ROW;
    if (got) row_reader<T>(stmt, proxy()).read(row);
    if (reset) stmt.reset();
    return got;
  }

  // The record writers answer an orm::query_result too: true when the
  // record was written, with the status that keeps the reason of a
  // failure as it was when the write failed.
  //
  // One record through a modifier the caller built.
  template <typename T>
  query_result exec_insert(row_inserter<T>& inserter, T& row) {
    return written(inserter.insert(row));
  }
  template <typename T>
  query_result exec_update(row_updater<T>& updater, T& row) {
    return written(updater.update(row));
  }

  // One record through a modifier built for it.
  template <typename T>
  query_result insert(T& row, bool read_back = false) {
    row_inserter<T> inserter(proxy(), read_back);
    return exec_insert(inserter, row);
  }
  template <typename T>
  query_result update(T& row) {
    row_updater<T> updater(_db);
    return exec_update(updater, row);
  }

  // Every record of a range through one modifier, in order. A failed
  // record does not stop the rest; true when all succeeded, otherwise the
  // status of the first failed record. An empty range touches nothing.
  template <typename Range>
  query_result insert_all(Range&& rows, bool read_back = false) {
    return for_each_record<row_inserter>(
        rows, [](auto& m, auto& row) { return m.insert(row); }, proxy(), read_back);
  }
  template <typename Range>
  query_result update_all(Range&& rows) {
    return for_each_record<row_updater>(
        rows, [](auto& m, auto& row) { return m.update(row); }, _db);
  }
  template <typename Range>
  query_result remove_all(Range&& rows) {
    return for_each_record<row_remover>(
        rows, [](auto& m, auto& row) { return m.remove(row); }, _db);
  }

 protected:
  dbo() = default;

  // Opens `path` in serialised mode; on success sets the busy timeout,
  // switches foreign keys on and selects the WAL journal. A journal that
  // stays in another mode fails the open: the connection is closed and the
  // answer is the pragma's error, or SQLITE_CANTOPEN. Without `create` a
  // missing file is an error instead of a new database. Answers the
  // open's status, with SQLite's message of a failure, and keeps it as
  // open_status().
  status open(const std::string& path, bool trace, int busy_timeout_ms, bool create);
  // For a connection opened another way (through db()): its open's status.
  void set_open_status(status opened) { _opened = std::move(opened); }

 private:
  // Prepares `sql` and binds its values, calls `row` for each result row,
  // and returns the status of the code that ended the rows.
  template <typename RowFn>
  status for_each_row(const bound_sql& sql, RowFn row);
  // Prepares `sql` into `stmt`, binds its values and steps once; the code
  // of the step, or of the failed binding. Its reason: stmt.status_of.
  int select_first(const bound_sql& sql, sqlite3stmt& stmt);
  // The open's work (see open).
  status open_file(const std::string& path, bool trace, int busy_timeout_ms, bool create);
  // `code` with the connection's message, read now.
  status status_of(int code) const;
  // The answer of a record write that returned `code`; the reason is read
  // now.
  query_result written(int code) { return query_result(!is_sqlite_error(code), status_of(code)); }

  // Builds Modifier<record type>(args...) and runs `op` on each record.
  template <template <typename> class Modifier, typename Range, typename Op, typename... Args>
  query_result for_each_record(Range& rows, Op op, Args&&... args) {
    using record = std::remove_reference_t<decltype(*std::begin(rows))>;
    if (std::begin(rows) == std::end(rows)) return query_result(true, status());
    Modifier<std::remove_const_t<record>> modifier(std::forward<Args>(args)...);
    status first_failure;
    for (auto& row : rows) {
      const int code = op(modifier, row);
      if (is_sqlite_error(code) && first_failure.ok()) first_failure = status_of(code);
    }
    return query_result(first_failure.ok(), first_failure);
  }

  sqlite3db _db;
  status _opened;
};

// A connection followed by its embedded proxy of type P.
//   P = core2::dbo_manager::sqlite_threaded_proxy: the per-thread connection
//       for one database id, owned by the connection manager;
//   P = orm::sqlite_copy_proxy: a standalone connection owned by the routine
//       that opened it.
// The constructor opens the file; open_status() tells how that went.
template <typename P>
class proxied_dbo : public dbo {
 public:
  proxied_dbo(int database_id, const std::string& path, bool trace, int busy_timeout_ms,
              bool create = true)
      : _proxy(this, database_id) {
    ignore(open(path, trace, busy_timeout_ms, create), "kept as open_status()");
  }

  sqlite_proxy& proxy() override { return _proxy; }

 private:
  P _proxy;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_DBO_H_
