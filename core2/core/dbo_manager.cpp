#include "core/dbo_manager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <sqlite3.h>

#include <boost/filesystem/operations.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "core/clock_correction.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/db_schema.h"
#include "dbschema/library_history.h"
#include "orm/device_clock.h"
#include "orm/result.h"
#include "orm/sqlite3db.h"
#include "orm/sqlite3stmt.h"
#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

// The calling thread's connections; destroyed, and so closed, when the
// thread ends.
thread_local std::unique_ptr<dbo_manager::dbo_holder> t_holder;

// The program cannot go on without its library.
[[noreturn]] void fatal_stop() {
  std::fputs("DB cannot be opened/created!\n", stderr);
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

// What is at the library's path before anything is opened there.
struct library_file {
  enum kind_t {
    new_library,  // nothing, 0 bytes, or an SQLite file without any table
    library,      // a library of some version
    foreign,      // not SQLite, or an SQLite file that holds no library
    unreadable,   // cannot be examined or opened
  };
  kind_t kind;
  std::string detail;
};

// Looks at `path` through a connection of its own that runs no statement
// but reads, so a file that is no library is left exactly as it is.
library_file inspect(const std::string& path) {
  boost::system::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_not_found) return {library_file::new_library, "no file"};
  if (status.type() == fs::status_error) return {library_file::unreadable, ec.message()};
  if (status.type() == fs::regular_file && fs::file_size(path, ec) == 0 && !ec) {
    return {library_file::new_library, "an empty file"};
  }
  orm::sqlite3db probe;
  if (orm::is_sqlite_error(probe.open(path, SQLITE_OPEN_FULLMUTEX, false, false))) {
    return {library_file::unreadable, sqlite3_errmsg(probe.handle())};
  }
  // Another start of the program may be writing the file at this moment.
  orm::ignore(probe.set_busy_timeout(dbo_manager::kBusyTimeoutMs), "without it: busy at once");
  std::int64_t tables = 0;
  {
    orm::sqlite3stmt count(probe, "SELECT count(*) FROM sqlite_master");
    const int code = count.step();
    if (code != SQLITE_ROW) {
      return {(code & 0xff) == SQLITE_NOTADB ? library_file::foreign : library_file::unreadable,
              sqlite3_errmsg(probe.handle())};
    }
    tables = count.column_int64(0);
  }
  if (tables == 0) return {library_file::new_library, "an SQLite file without tables"};
  std::string version;
  orm::sqlite3stmt schema(probe, "SELECT kv_value FROM kv_store WHERE kv_key = 'schema'");
  if (schema.is_prepared() && schema.step() == SQLITE_ROW) schema.get_string(0, version);
  if (version.empty()) return {library_file::foreign, "an SQLite file without a library"};
  return {library_file::library, version};
}

// A new random store id: a version-4 UUID in its 36-character lower-case
// form.
std::string new_store_id() {
  boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

// Each start of the program writes its changes under a history epoch of
// its own: a library restored from a backup or copied from another machine
// is told apart by its peers from the one they merged.
void begin_epoch(orm::dbo& db, const std::string& path, bool created) {
  const orm::status begun = begin_history_epoch(db);
  if (!begun)
    write_error_log("dbo_manager::dbo_manager: %s: no history epoch begun: %s", path.c_str(),
                    begun.to_string().c_str());
  // The run stamps with the correction the last run measured, and marks
  // where its unconfirmed stamps begin (a new library's, with its creation).
  clock_correction::restore(db, created);
}

// How many takers each database's checkpoints have.
std::array<std::atomic<int>, didNone> g_checkpoints_taken{};

// SQLite's automatic checkpoint after a commit, left out while taken.
int after_commit(void* id, sqlite3* handle, const char* schema, int pages) {
  if (pages < dbo_manager::kCheckpointPages) return SQLITE_OK;
  if (g_checkpoints_taken[reinterpret_cast<std::intptr_t>(id)].load() > 0) return SQLITE_OK;
  orm::ignore(sqlite3_wal_checkpoint(handle, schema),
              "as SQLite's own: a checkpoint is only tried");
  return SQLITE_OK;
}

}  // namespace

void dbo_manager::take_checkpoints(int id) {
  HV_ASSERT(id >= didDefault && id < didNone);
  ++g_checkpoints_taken[id];
}

void dbo_manager::give_back_checkpoints(int id) {
  HV_ASSERT(id >= didDefault && id < didNone);
  --g_checkpoints_taken[id];
}

void dbo_manager::install_checkpoint_hook(sqlite3* handle, int id) {
  HV_ASSERT(id >= didDefault && id < didNone);
  sqlite3_wal_hook(handle, &after_commit, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
}

dbo_manager& dbo_manager::instance() {
  static dbo_manager manager;
  if (!manager._started.load(std::memory_order_acquire)) manager.start();
  return manager;
}

dbo_manager::dbo_manager() {
  for (std::atomic<bool>& registered : _registered) registered.store(false);
  for (std::atomic<unsigned>& generation : _generations) generation.store(0);
  _registered[didDefault].store(true);
}

dbo_manager::~dbo_manager() = default;

void dbo_manager::start() {
  // From here on instance() returns this manager: the settings read below
  // may come back through it for this thread's library connection.
  _started.store(true, std::memory_order_release);
  settings_store& settings = settings_store::instance();
  const std::string path = settings.get_string(settings_keys::db_file_name);
  {
    mutex_guard guard(_lock);
    _paths[didDefault] = path;
  }
  if (path.empty()) {
    write_error_log("dbo_manager::dbo_manager: the setting db_file_name is empty");
    fatal_stop();
  }

  // Every library connection stamps its changes with the device clock,
  // corrected to the web service's time once a call has measured it.
  orm::device_clock::process().make_default();

  library_file file = inspect(path);
  if (file.kind == library_file::foreign || file.kind == library_file::unreadable) {
    write_error_log("dbo_manager::dbo_manager: %s is %s: %s", path.c_str(),
                    file.kind == library_file::foreign ? "not a library database" : "unreadable",
                    file.detail.c_str());
    fatal_stop();
  }

  // The start-up connection, the only one allowed to create the file. It
  // takes the place of any connection this thread opened before (closed
  // with it).
  std::unique_ptr<connection>& slot = holder().slots[didDefault];
  auto open_startup = [&](bool trace) {
    slot = open(didDefault, path, trace, true);
    const orm::status& opened = slot->open_status();
    if (!opened) {
      write_error_log("dbo_manager::dbo_manager: _tls -> dbo ( %i ) -> failed ()", didDefault);
      write_error_log("dbo_manager::dbo_manager: %s: %s", path.c_str(), opened.message().c_str());
      fatal_stop();
    }
    const orm::status registered = db_schema::register_functions(*slot);
    if (!registered) {
      write_error_log("dbo_manager::dbo_manager: %s: the SQL functions were not registered: %s",
                      path.c_str(), registered.to_string().c_str());
      fatal_stop();
    }
  };
  open_startup(false);
  // The trace switch comes from memory, or through the connection just
  // opened; once known, the start-up connection is reopened with it.
  const bool trace = settings.get_bool(settings_keys::db_print_debug_info);
  _trace.store(trace);
  if (trace) open_startup(true);

  if (file.kind == library_file::new_library) {
    write_log("dbo_manager::dbo_manager: creating the library in %s (%s)", path.c_str(),
              file.detail.c_str());
    // Another start of the program may be building the same file at this
    // moment: the creation looks again once it holds the write lock.
    switch (db_schema::create_unless_built(*slot, new_store_id(), db_schema::library_store_type)) {
      case db_schema::creation::created:
        begin_epoch(*slot, path, true);
        return;
      case db_schema::creation::failed:
        write_error_log("dbo_manager::dbo_manager: db_schema::create failed!");
        fatal_stop();
      case db_schema::creation::already_built:
        break;
    }
    file = inspect(path);
    write_log("dbo_manager::dbo_manager: %s was built meanwhile by another start", path.c_str());
    if (file.kind != library_file::library) {
      write_error_log("dbo_manager::dbo_manager: %s is not a library database: %s", path.c_str(),
                      file.detail.c_str());
      fatal_stop();
    }
  }
  if (!db_schema::update_schema(*slot)) {
    write_error_log("dbo_manager::dbo_manager: db_schema::update_schema failed!");
  }
  begin_epoch(*slot, path, false);
}

orm::dbo& dbo_manager::dbo(int id) {
  if (id < didDefault || id >= didNone || !_registered[id].load(std::memory_order_acquire)) {
    write_error_log("dbo_manager::dbo: wrong id = %i requested!", id);
    HV_ASSERT(false && "dbo_manager::dbo: wrong id requested!");
  }
  dbo_holder& mine = holder();
  std::unique_ptr<connection>& slot = mine.slots[id];
  // Read before the path: a registration that changes in between leaves a
  // connection with an older generation, replaced at the next request.
  const unsigned generation = _generations[id].load(std::memory_order_acquire);
  if (slot && mine.generations[id] != generation) slot.reset();  // an earlier registration's
  if (!slot) {
    mine.generations[id] = generation;
    const std::string path = path_of(id);
    if (path.empty()) {
      write_error_log("dbo_manager::dbo: database %i has no file name", id);
      fatal_stop();
    }
    slot = open(id, path, _trace.load(), false);
    const orm::status& opened = slot->open_status();
    const orm::status registered = opened ? db_schema::register_functions(*slot) : orm::status();
    if (!registered) {
      // Without "mhash" the triggers fail, and SQLite's own "NOCASE" would
      // order the library's indexes otherwise: the connection is closed and
      // stays in its slot, every statement on it failing.
      write_error_log("dbo_manager::dbo: %s: the SQL functions were not registered: %s",
                      path.c_str(), registered.to_string().c_str());
      slot->db().close();
    } else if (!opened) {
      // It stays in its slot: statements on it fail with SQLite's codes.
      write_error_log("dbo_manager::dbo: _tls -> dbo ( %i ) -> failed ()", id);
      write_error_log("dbo_manager::dbo: %s: %s", path.c_str(), opened.message().c_str());
    }
  }
  return *slot;
}

int dbo_manager::add_database(const std::string& path) {
  mutex_guard guard(_lock);
  for (int id = didDefault + 1; id <= didDBO9; ++id) {
    if (_registered[id].load()) continue;
    _paths[id] = path;
    _generations[id].fetch_add(1, std::memory_order_acq_rel);
    _registered[id].store(true, std::memory_order_release);
    return id;
  }
  return didNone;
}

void dbo_manager::remove_database(int id) {
  HV_ASSERT(didDefault != id);
  HV_ASSERT(didNone != id);
  HV_ASSERT(id > didDefault && id <= didDBO9);
  // This thread's connection is closed after the lock is let go: closing
  // one is a call into SQLite (it may check-point the journal).
  std::unique_ptr<connection> closing;
  if (t_holder) closing = std::move(t_holder->slots[id]);
  mutex_guard guard(_lock);
  _registered[id].store(false, std::memory_order_release);
  _generations[id].fetch_add(1, std::memory_order_acq_rel);
  _paths.erase(id);
}

unsigned dbo_manager::generation(int id) const {
  HV_ASSERT(id >= didDefault && id <= didDBO9);
  return _generations[id].load(std::memory_order_acquire);
}

std::string dbo_manager::path_of(int id) {
  mutex_guard guard(_lock);
  auto it = _paths.find(id);
  return it != _paths.end() ? it->second : std::string();
}

std::unique_ptr<dbo_manager::connection> dbo_manager::open(int id, const std::string& path,
                                                           bool trace, bool create) {
  auto db = std::make_unique<connection>(id, path, trace, kBusyTimeoutMs, create);
  // A statement that fires triggers keeps a statement journal of every
  // page it changes, so that it can be undone alone; a song insert touches
  // some thirty pages. Kept in memory rather than spilled to a temporary
  // file, this makes writing songs four times faster.
  if (db->open_status()) {
    orm::ignore(db->db().exec("PRAGMA temp_store = MEMORY"), "a speed-up only");
    install_checkpoint_hook(db->db().handle(), id);
  }
  return db;
}

dbo_manager::dbo_holder& dbo_manager::holder() {
  if (!t_holder) t_holder = std::make_unique<dbo_holder>();
  return *t_holder;
}

}  // namespace core2
