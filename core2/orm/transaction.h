// Scoped write transactions.
//
// orm::transaction begins a write transaction on a connection that has none
// open (a second one on the same connection is a programming error) and
// ends it with the scope: leaving normally, or by an early return, commits;
// leaving by an exception rolls back, so half a piece of work is never
// committed. commit() and rollback() end it earlier; rollback() is given
// the reason the work is given up and writes it to the error log. A commit
// made by the end of the scope that fails is logged too.
//
// orm::joined_transaction joins a transaction the caller already holds on
// the connection (then it neither begins nor commits) and otherwise behaves
// like orm::transaction. The settings store and the importer's batch steps
// use it.
//
// When "BEGIN IMMEDIATE" fails (another process held the database for the
// whole busy timeout, an I/O error) the scope still holds the write lock
// until it ends, but no transaction is open: began() tells, and the row
// writers refuse to write outside a transaction with an error code.
//
//   {
//     orm::transaction t(db);
//     orm::status s = db.exec("UPDATE songs SET song_rating = 5 WHERE song_id = 7 ");
//     if (!s) return t.rollback(s);
//   }  // committed here
//
// Thread safety: a transaction belongs to the thread that created it.
#ifndef HARMOVANTA_CORE2_ORM_TRANSACTION_H_
#define HARMOVANTA_CORE2_ORM_TRANSACTION_H_

#include "orm/noncopyable.h"
#include "orm/status.h"

namespace orm {

class dbo;

class transaction : private noncopyable {
 public:
  explicit transaction(dbo& db);
  ~transaction();

  // End the transaction now. commit answers the status of the COMMIT (of
  // the begin, when that failed); a failed commit leaves the connection
  // rolled back. rollback logs
  // `reason`, why the work is undone (the failed statement's status, or
  // orm::status::aborted("...") for a reason of the caller's), and answers
  // whether the ROLLBACK succeeded (a failure of its own is logged too).
  status commit();
  bool rollback(const status& reason);

  // Whether "BEGIN IMMEDIATE" succeeded, and its status (the reason to
  // give a rollback when it did not).
  bool began() const { return _began.ok(); }
  const status& begin_status() const { return _began; }

 private:
  dbo& _db;
  bool _finished = false;
  status _began;
  int _uncaught_at_start;
};

class joined_transaction : private noncopyable {
 public:
  explicit joined_transaction(dbo& db);
  ~joined_transaction();

  // When joined: nothing, success. Otherwise ends the transaction as
  // orm::transaction::commit does.
  status commit();

  bool joined() const { return _joined; }
  // Whether a transaction is open: the joined one, or our own begin worked;
  // the begin's status (ok when joined).
  bool began() const { return _began.ok(); }
  const status& begin_status() const { return _began; }

 private:
  dbo& _db;
  bool _finished = false;
  bool _joined;
  status _began;
  int _uncaught_at_start;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_TRANSACTION_H_
