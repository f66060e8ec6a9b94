#include "synchronization/received_database.h"

#include <sqlite3.h>

#include "dbschema/db_schema.h"

namespace core2 {

received_database::received_database(const std::string& path, bool trace, int busy_timeout_ms)
    : _proxy(this, 0) {
  const int opened = db().open(path, SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_READONLY, trace, false);
  set_open_status(orm::status::from_connection(db().handle(), opened));
  if (!open_status()) return;
  orm::ignore(db().set_busy_timeout(busy_timeout_ms), "without it: busy at once");
  sqlite3_db_config(db().handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db().handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // Without the library's functions the file would sort and compare
  // otherwise than the library: such a connection counts as not open.
  const orm::status registered = db_schema::register_functions(*this);
  if (!registered) {
    set_open_status(registered);
    return;
  }
  // Reading the schema here tells a file that is no database at all.
  std::int64_t objects = 0;
  _open = select_first_int64("SELECT COUNT(*) FROM sqlite_master", objects);
}

}  // namespace core2
