#include "orm/transaction.h"

#include <exception>

#include "orm/dbo.h"
#include "utils/assertion.h"

namespace orm {

transaction::transaction(dbo& db) : _db(db), _uncaught_at_start(std::uncaught_exceptions()) {
  HV_ASSERT(_db.is_autocommit());
  _began = !is_sqlite_error(_db.begin());
}

transaction::~transaction() {
  if (_finished) return;
  if (std::uncaught_exceptions() > _uncaught_at_start) {
    rollback();
  } else {
    commit();
  }
}

bool transaction::commit() {
  _finished = true;
  return !is_sqlite_error(_db.commit());
}

bool transaction::rollback() {
  _finished = true;
  return !is_sqlite_error(_db.rollback());
}

joined_transaction::joined_transaction(dbo& db)
    : _db(db), _joined(!db.is_autocommit()), _uncaught_at_start(std::uncaught_exceptions()) {
  _began = _joined || !is_sqlite_error(_db.begin());
}

joined_transaction::~joined_transaction() {
  if (_finished || _joined) return;
  _finished = true;
  if (std::uncaught_exceptions() > _uncaught_at_start) {
    _db.rollback();
  } else {
    _db.commit();
  }
}

bool joined_transaction::commit() {
  if (_joined) return true;
  _finished = true;
  return !is_sqlite_error(_db.commit());
}

}  // namespace orm
