// Row modifiers: one prepared INSERT, UPDATE or DELETE statement of row
// type T, bound, stepped and reset once per record, so a batch of any size
// costs one prepare.
//
//   orm::transaction t(db);
//   orm::row_inserter<genre> inserter(db.proxy());
//   for (genre& g : genres) inserter.insert(g);  // g.genre_id is set
//
// orm::row_inserter  T's INSERT text; after a successful insert the new
//                    row id goes into an autoincrement key; with read-back,
//                    a table that has to-many relations reads the stored row
//                    back into the record (defaults, trigger-kept columns,
//                    relations set up).
// orm::row_updater   T's UPDATE text: the written columns, then the key.
// orm::row_remover   T's DELETE text: the key.
// Each operation returns the SQLite code of its step; after it the
// statement is reset and nothing carries over to the next record, so a
// failed record does not spoil the batch.
//
// Writes need the caller's write transaction on the same connection. A
// modifier used outside one (a caller's bug, or a "BEGIN IMMEDIATE" that
// failed: see orm::transaction::began) writes the error line
//   "_row_modifier::<operation>: !_row_modifier<T>::_db.is_autocommit()"
// and returns SQLITE_MISUSE without touching the database.
//
// Thread safety: a modifier belongs to the thread that built it. It may
// serve one write transaction after another on its connection: it is
// reset after every record and so holds nothing between them.
#ifndef HARMOVANTA_CORE2_ORM_ROW_MODIFIER_H_
#define HARMOVANTA_CORE2_ORM_ROW_MODIFIER_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "orm/noncopyable.h"
#include "orm/result.h"
#include "orm/row_visitors.h"
#include "orm/sqlite3db.h"
#include "orm/sqlite3stmt.h"
#include "orm/sqlite_proxy.h"
#include "orm/table.h"
#include "utils/assertion.h"
#include "utils/log.h"

namespace orm {

template <typename T>
class _row_modifier : private noncopyable {
 protected:
  _row_modifier(sqlite3db& db, const std::string& sql, write_mode mode)
      : _db(db), _stmt(db, sql), _mode(mode) {}

  // False, with the error line, when no transaction is open on _db.
  bool in_transaction(const char* operation) const {
    if (!_row_modifier<T>::_db.is_autocommit()) return true;
    core2::write_error_log("_row_modifier::%s: !_row_modifier<T>::_db.is_autocommit()", operation);
    return false;
  }

  // Binds the record's written values from the counter on.
  void bind_values(T& row) {
    value_binder binder(_stmt, &_counter, _mode, &_now);
    row.describe(binder);
  }

  // Binds the record's key members from the counter on.
  void bind_key(const T& row) {
    key_binder keys(_stmt, &_counter);
    const_cast<T&>(row).describe(keys);  // the key binder only reads
  }

  // Makes the statement ready for the next record; returns `code`.
  int finish(int code) {
    _now = 0;
    _counter = 1;
    _stmt.reset();
    return code;
  }

  sqlite3db& _db;
  sqlite3stmt _stmt;
  int _counter = 1;
  write_mode _mode;
  std::int64_t _now = 0;  // the current time of this record, 0 until taken
};

template <typename T>
class row_inserter : public _row_modifier<T> {
 public:
  // The statement is prepared on the connection `proxy` resolves to for the
  // calling thread; records read back give `proxy` to their references.
  explicit row_inserter(sqlite_proxy& proxy, bool read_back = false)
      : _row_modifier<T>(proxy.handle(), table_of<T>().insert_sql(), write_mode::insert),
        _read_back(proxy.handle()),
        _proxy(proxy.clone()) {
    if (read_back) {
      char sql[2048];
      std::snprintf(sql, sizeof sql, "SELECT * FROM %s WHERE _ROWID_ = ?", table_of<T>().name());
      ignore(_read_back.prepare(sql), "a failed prepare fails the read-back step");
    }
  }

  int insert(T& row) {
    if (!this->in_transaction("insert")) return SQLITE_MISUSE;
    this->bind_values(row);
    const int code = this->_stmt.step();
    if (!is_sqlite_error(code)) {
      const table& ts = table_of<T>();
      const std::int64_t rowid = this->_db.last_insert_rowid();
      if (ts.hasPK() && ts.key_columns().front().is_autoincrement_key()) {
        key_setter setter(rowid);
        row.describe(setter);
      }
      if (_read_back.is_prepared() && !ts.many_refs().empty()) read_back(row, rowid);
    }
    return this->finish(code);
  }

 private:
  void read_back(T& row, std::int64_t rowid) {
    statement_reset after_use(_read_back);
    _read_back.bind_int64(1, rowid);
    if (_read_back.step() == SQLITE_ROW) row_reader<T>(_read_back, *_proxy).read(row);
  }

  // A member of the derived class: finalised before the base's statement.
  sqlite3stmt _read_back;
  std::unique_ptr<sqlite_proxy> _proxy;
};

template <typename T>
class row_updater : public _row_modifier<T> {
 public:
  explicit row_updater(sqlite3db& db)
      : _row_modifier<T>(db, table_of<T>().update_sql(), write_mode::update) {}

  // Stamped columns (kStampOnUpdate) receive the time in `row` as well.
  int update(T& row) {
    if (!this->in_transaction("update")) return SQLITE_MISUSE;
    const table& ts = table_of<T>();
    HV_ASSERT(ts.hasPK());
    this->bind_values(row);
    this->bind_key(row);
    return this->finish(this->_stmt.step());
  }
};

template <typename T>
class row_remover : public _row_modifier<T> {
 public:
  explicit row_remover(sqlite3db& db)
      : _row_modifier<T>(db, table_of<T>().delete_sql(), write_mode::remove) {}

  int remove(const T& row) {
    if (!this->in_transaction("remove")) return SQLITE_MISUSE;
    const table& ts = table_of<T>();
    HV_ASSERT(ts.hasPK());
    this->bind_key(row);
    return this->finish(this->_stmt.step());
  }
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_ROW_MODIFIER_H_
