#include "importer/wal_checkpointer.h"

#include <sqlite3.h>

#include "core/dbo_manager.h"
#include "orm/dbo.h"
#include "utils/log.h"

namespace core2 {

wal_checkpointer::wal_checkpointer(orm::dbo& db, int db_id, int restart_pages)
    : _db(db), _db_id(db_id), _restart_pages(restart_pages), _thread(&wal_checkpointer::run, this) {
  // Takes the place of the connection's automatic checkpoints, which are
  // a hook of the same kind.
  sqlite3_wal_hook(_db.db().handle(), &wal_checkpointer::after_commit, this);
  // And of the other connections of the database.
  dbo_manager::take_checkpoints(_db_id);
}

wal_checkpointer::~wal_checkpointer() {
  dbo_manager::give_back_checkpoints(_db_id);
  dbo_manager::install_checkpoint_hook(_db.db().handle(), _db_id);
  {
    std::lock_guard<std::mutex> hold(_lock);
    _quit = true;
  }
  _wake.notify_all();
  _thread.join();
}

int wal_checkpointer::after_commit(void* self, sqlite3*, const char*, int pages) {
  auto* me = static_cast<wal_checkpointer*>(self);
  // A checkpoint that could not copy the whole log (a reader still needed
  // part of it, or the writer went on meanwhile) leaves it growing: the
  // next one is asked for a thousand pages later, not at every commit.
  // SQLite starts the log again only after a checkpoint that copied all
  // of it and synced the database file.
  if (pages < me->_last_pages) me->_next_at = kPages;  // the log started again
  me->_last_pages = pages;
  if (pages >= me->_restart_pages) {
    // Busy while the thread's checkpoint runs: tried again after the next
    // commit. A reader of an older snapshot keeps part of the log, and the
    // next transaction then goes on at its end.
    const int code = sqlite3_wal_checkpoint_v2(me->_db.db().handle(), "main",
                                               SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (code != SQLITE_OK && code != SQLITE_BUSY)
      write_error_log("wal_checkpointer: checkpoint failed (%d)", code);
    return SQLITE_OK;
  }
  if (pages < me->_next_at) return SQLITE_OK;
  me->_next_at = pages + kPages;
  {
    std::lock_guard<std::mutex> hold(me->_lock);
    me->_due = true;
  }
  me->_wake.notify_all();
  return SQLITE_OK;
}

void wal_checkpointer::run() {
  std::unique_lock<std::mutex> hold(_lock);
  for (;;) {
    _wake.wait(hold, [this] { return _quit || _due; });
    if (_quit) return;
    _due = false;
    hold.unlock();
    // This thread's own connection, opened at the first checkpoint.
    orm::dbo& db = dbo_manager::instance().dbo(_db_id);
    const int code = sqlite3_wal_checkpoint_v2(db.db().handle(), "main", SQLITE_CHECKPOINT_PASSIVE,
                                               nullptr, nullptr);
    if (code != SQLITE_OK && code != SQLITE_BUSY)
      write_error_log("wal_checkpointer: checkpoint failed (%d)", code);
    hold.lock();
  }
}

}  // namespace core2
