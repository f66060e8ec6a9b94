#include "synchronization/received_database.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

#include "dbschema/db_schema.h"

namespace core2 {
namespace {

// The URI that opens the file at `path` immutable: "file://" and its
// absolute path (an empty authority, whatever the path begins with), every
// byte other than a letter, a digit, '/', '.', '-' and '_' escaped.
std::string immutable_uri(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::string full = ec ? path : absolute.string();
  std::string uri = "file://";
  for (const unsigned char c : full) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '.' || c == '-' || c == '_') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

received_database::received_database(const std::string& path, bool trace, int busy_timeout_ms,
                                     bool immutable)
    : _proxy(this, 0) {
  const int flags =
      SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_READONLY | (immutable ? SQLITE_OPEN_URI : 0);
  const int opened = db().open(immutable ? immutable_uri(path) : path, flags, trace, false);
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
