// core2::received_database: a connection to a database file that came from
// another device, which may be damaged or hostile: opened read-only, in
// SQLite's defensive mode, with trusted_schema off (no function of the
// file's schema runs with side effects), with the library's "NOCASE" and
// "mhash" so that it sorts and compares as the library does.
//
// Opened `immutable`, the file is read as it stands: without locks, and
// without the write-ahead log and its index ("-wal", "-shm") that SQLite
// makes beside a file in WAL mode for any connection, a read-only one too,
// and cannot take away again when that connection only read. Only for a
// file that has no log beside it (its whole content is in the file) and
// that no one writes meanwhile: the caller makes sure of that (a writer
// changes the file when it folds its log in), or withholds what it read.
//
// Threads: used by the thread that opened it.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_RECEIVED_DATABASE_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_RECEIVED_DATABASE_H_

#include <string>

#include "orm/dbo.h"
#include "orm/sqlite_proxy.h"

namespace core2 {

class received_database : public orm::dbo {
 public:
  received_database(const std::string& path, bool trace, int busy_timeout_ms = 60000,
                    bool immutable = false);

  orm::sqlite_proxy& proxy() override { return _proxy; }
  bool is_open() const { return _open; }

 private:
  orm::sqlite_copy_proxy _proxy;
  bool _open = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_RECEIVED_DATABASE_H_
