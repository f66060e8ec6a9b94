#include "orm/transaction.h"

#include <exception>

#include "orm/dbo.h"
#include "utils/assertion.h"
#include "utils/log.h"

namespace orm {
namespace {

const char kUnwound[] = "an exception left the transaction's scope";

// Commits the transaction a scope began with `began`: when the begin
// failed, nothing was open to commit and the begin's failure is the answer.
status commit_begun(dbo& db, const status& began) {
  status committed = db.commit();
  return began ? committed : began;
}

// Ends a transaction whose scope is over: a rollback when an exception is
// leaving it, a commit otherwise; a failed commit is logged, as nobody is
// left to read its status.
void end_scope(dbo& db, const status& began, bool unwinding) {
  if (unwinding) {
    db.rollback(status::aborted(kUnwound));
    return;
  }
  const status committed = commit_begun(db, began);
  if (!committed) {
    core2::write_error_log("orm::transaction: the commit at the end of the scope failed: %s",
                           committed.to_string().c_str());
  }
}

}  // namespace

transaction::transaction(dbo& db) : _db(db), _uncaught_at_start(std::uncaught_exceptions()) {
  HV_ASSERT(_db.is_autocommit());
  _began = _db.begin();
}

transaction::~transaction() {
  if (_finished) return;
  _finished = true;
  end_scope(_db, _began, std::uncaught_exceptions() > _uncaught_at_start);
}

status transaction::commit() {
  _finished = true;
  return commit_begun(_db, _began);
}

bool transaction::rollback(const status& reason) {
  _finished = true;
  return _db.rollback(reason);
}

joined_transaction::joined_transaction(dbo& db)
    : _db(db), _joined(!db.is_autocommit()), _uncaught_at_start(std::uncaught_exceptions()) {
  if (!_joined) _began = _db.begin();
}

joined_transaction::~joined_transaction() {
  if (_finished || _joined) return;
  _finished = true;
  end_scope(_db, _began, std::uncaught_exceptions() > _uncaught_at_start);
}

status joined_transaction::commit() {
  if (_joined) return status();
  _finished = true;
  return commit_begun(_db, _began);
}

}  // namespace orm
