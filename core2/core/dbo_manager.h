// core2::dbo_manager: every thread's own SQLite connection to each
// registered database, opened the first time the thread asks for it.
//
//   orm::dbo& db = dbo_manager::instance().dbo();  // the library, this thread
//
// Database 0 (didDefault) is the library, the file named by the setting
// db_file_name, known from the manager's start on; ids 1 to 9 can be
// registered for further databases. Every connection runs in WAL mode with
// foreign keys on and a 60 s busy timeout, has "mhash" and "NOCASE"
// registered, keeps its temporary data (the statement journals of writes
// that fire triggers) in memory, and traces its SQL when the setting
// db_print_debug_info was "true" at start.
//
// Start: the first instance() builds the manager and then opens the
// library on the calling thread, in two phases so that the settings it
// reads (which may read the database through this manager) never reach a
// manager under construction:
//   - a missing file, an empty one (0 bytes, or an SQLite file without any
//     table: a first creation that was interrupted) is built as a new
//     library with a new random store_id and store type 2;
//   - a library of this or an older version is upgraded (a failed upgrade
//     is an error line, and the program goes on with the file as it is);
//   - anything else (not SQLite, an SQLite file of another program, a file
//     that cannot be read or created) is an error line and a fatal stop
//     with "DB cannot be opened/created!"; such a file is never written.
// Only this start-up connection may create the file: a thread that opens
// its connection later does not create a missing file (a deleted library
// must not come back as a new, empty one); its open fails, the error is
// logged, and statements on that connection fail.
//
// A request for an id that is not registered is a programming error: the
// error line "dbo_manager::dbo: wrong id = <id> requested!" and the
// assertion "dbo_manager::dbo: wrong id requested!".
//
// A registration ends with remove_database; an id registered again,
// perhaps for another file, gets new connections: a thread's connection of
// an earlier registration is closed when the thread next asks for the id.
//
// Thread safety: instance() must be called first before other threads use
// the database (start-up does so); after that every function may be
// called from any thread. A thread's connections belong to it and close
// when it ends; the lock guards only the registered paths.
#ifndef HARMOVANTA_CORE2_CORE_DBO_MANAGER_H_
#define HARMOVANTA_CORE2_CORE_DBO_MANAGER_H_

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "core/database_id.h"
#include "orm/dbo.h"
#include "orm/noncopyable.h"
#include "orm/sqlite_proxy.h"
#include "utils/mutex.h"

struct sqlite3;

namespace core2 {

class dbo_manager : private orm::noncopyable {
 public:
  // Resolves, on whichever thread uses it, to that thread's connection for
  // its database id; what lazy references and row readers keep.
  class sqlite_threaded_proxy : public orm::sqlite_proxy {
   public:
    sqlite_threaded_proxy(orm::dbo* /*owner*/, int database_id) : _id(database_id) {}

    orm::sqlite3db& handle() override { return dbo().db(); }
    orm::dbo& dbo() override { return dbo_manager::instance().dbo(_id); }
    sqlite_proxy* clone() const override { return new sqlite_threaded_proxy(nullptr, _id); }
    int database_id() const { return _id; }

   private:
    int _id;
  };

  using connection = orm::proxied_dbo<sqlite_threaded_proxy>;

  // A thread's connections, one slot per database id, each with the
  // registration generation of the id it was opened under.
  struct dbo_holder {
    std::array<std::unique_ptr<connection>, didNone> slots;
    std::array<unsigned, didNone> generations{};
  };

  static constexpr int kBusyTimeoutMs = 60000;
  // The log's size in pages after a commit at which a connection runs its
  // automatic checkpoint: SQLite's own default.
  static constexpr int kCheckpointPages = 1000;

  // The manager; the first call builds it and opens the library.
  static dbo_manager& instance();

  // The calling thread's connection to database `id`, opened on first use.
  orm::dbo& dbo(int id = didDefault);

  // Registers `path` (UTF-8) under the lowest free id from 1 to 9 and
  // returns it; didNone when every id is in use. The file must exist when
  // a thread first asks for it.
  int add_database(const std::string& path) EXCLUDES(_lock);
  // Forgets id (1 to 9) and closes the calling thread's connection to it;
  // other threads' connections close when those threads end, or when they
  // next ask for the id (then registered again, perhaps for another file).
  void remove_database(int id) EXCLUDES(_lock);

  // While taken (a count: each take has its give back), the connections of
  // database `id` leave the checkpoints their commits would run to the one
  // that took them: an import's checkpointer (importer/wal_checkpointer.h)
  // copies the log on a thread of its own, and a commit beside the import
  // (an upload reply's) then never stops to copy and sync it.
  static void take_checkpoints(int id);
  static void give_back_checkpoints(int id);
  // The connection's automatic checkpoints as every connection of the
  // manager has them: SQLite's own (a passive checkpoint after a commit
  // that leaves a log of 1,000 pages or more) unless they are taken.
  static void install_checkpoint_hook(sqlite3* handle, int id);

  // The registration generation of `id` (0 to 9): it changes whenever the
  // id is registered or removed, so that what a thread keeps for an id
  // (its connection, its prepared statements) can tell that it belongs to
  // an earlier registration.
  unsigned generation(int id) const;

  ~dbo_manager();

 private:
  dbo_manager();

  // The second phase of the start: opens, creates or upgrades the library.
  void start() EXCLUDES(_lock);
  std::string path_of(int id) EXCLUDES(_lock);
  std::unique_ptr<connection> open(int id, const std::string& path, bool trace, bool create);
  // The calling thread's holder, made on first use.
  static dbo_holder& holder();

  mutex _lock;
  std::map<int, std::string> _paths GUARDED_BY(_lock);
  // Read without the lock by every dbo() call; changed together, under
  // the lock, by add_database and remove_database.
  std::array<std::atomic<bool>, didNone> _registered;
  std::array<std::atomic<unsigned>, didNone> _generations;
  std::atomic<bool> _trace{false};
  std::atomic<bool> _started{false};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_DBO_MANAGER_H_
