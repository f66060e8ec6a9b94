// core2::wal_checkpointer: while it lives, the checkpoints that one
// connection's commits would run themselves (every thousand pages of write
// -ahead log, each syncing the log and the database file) run on a thread
// of their own instead, through that thread's own connection, so that the
// writer never waits for the disk. A checkpoint there is PASSIVE: it copies
// what it can without waiting for the writer, which goes on committing.
//
//   orm::dbo& db = dbo_manager::instance().dbo(didDefault);
//   const wal_checkpointer checkpoints(db, didDefault);
//   ... many write transactions on db ...
//
// The other connections of the database leave their checkpoints to it as
// well (dbo_manager::take_checkpoints): a write beside the import, such as
// an upload reply's, never stops to copy the import's log.
//
// SQLite starts the log again from its beginning only when a write begins
// after a checkpoint that copied all of it, which a checkpoint running
// beside the writer never does: the log would grow for the whole import
// (a gigabyte for 50,000 songs of one folder). So once the log holds
// kRestartPages, the writer itself copies, after a commit, the little the
// last checkpoint left; its next transaction then starts the log again.
// That costs the writer one sync per kRestartPages of log.
//
// The destructor gives the connection its own checkpoints back and joins
// the thread (a checkpoint under way ends first).
//
// Threads: build and destroy it on the thread that owns the connection.
#ifndef HARMOVANTA_CORE2_IMPORTER_WAL_CHECKPOINTER_H_
#define HARMOVANTA_CORE2_IMPORTER_WAL_CHECKPOINTER_H_

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/dbo_manager.h"

struct sqlite3;

namespace orm {
class dbo;
}

namespace core2 {

class wal_checkpointer {
 public:
  // The log's size in pages after a commit that asks for a checkpoint:
  // that of every connection's automatic ones.
  static constexpr int kPages = dbo_manager::kCheckpointPages;
  // The log's size in pages at which the writer copies the rest itself
  // (64 MiB of 4 KiB pages).
  static constexpr int kRestartPages = 16 * kPages;

  // `db` is the connection of database `db_id` on the calling thread;
  // `restart_pages` is kRestartPages but in tests.
  wal_checkpointer(orm::dbo& db, int db_id, int restart_pages = kRestartPages);
  ~wal_checkpointer();

  wal_checkpointer(const wal_checkpointer&) = delete;
  wal_checkpointer& operator=(const wal_checkpointer&) = delete;

 private:
  static int after_commit(void* self, sqlite3* db, const char* schema, int pages);
  void run();

  orm::dbo& _db;
  const int _db_id;
  const int _restart_pages;
  // The writer's thread alone: the log's size after the last commit, and
  // the size at which the next checkpoint is asked for.
  int _last_pages = 0;
  int _next_at = kPages;
  std::mutex _lock;
  std::condition_variable _wake;
  bool _due = false;    // guarded by _lock
  bool _quit = false;   // guarded by _lock
  std::thread _thread;  // last: starts when everything above exists
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_WAL_CHECKPOINTER_H_
