// The one way tests and benchmarks open a connection of their own: a
// standalone connection (not the connection manager's) on a file, usually
// in a core2::testing::temp_dir. Tests of library databases add the
// library's SQL function and collation (dbschema/tests/library_db.h).
#ifndef HARMOVANTA_CORE2_ORM_TESTS_TEST_DB_H_
#define HARMOVANTA_CORE2_ORM_TESTS_TEST_DB_H_

#include <memory>
#include <string>

#include "orm/dbo.h"
#include "utils/testing/temp_dir.h"

namespace orm {
namespace test_support {

using standalone_dbo = proxied_dbo<sqlite_copy_proxy>;

// Opens (creating when needed) `path`; open_status() tells the outcome.
inline std::unique_ptr<standalone_dbo> open_db(const std::string& path, bool trace = false,
                                               int busy_timeout_ms = 60000) {
  return std::make_unique<standalone_dbo>(-1, path, trace, busy_timeout_ms);
}

// Runs a text of several statements without values (dbo::exec), or one
// statement with its values bound (dbo::run).
inline status exec_sql(dbo& db, const bound_sql& sql) {
  return sql.values.empty() ? db.exec(sql.text) : db.run(sql);
}

// SQLite's own message on the connection: that of the last statement run
// on it, whichever it was ("not an error" after a success).
inline std::string connection_message(dbo& db) { return sqlite3_errmsg(db.db().handle()); }

}  // namespace test_support
}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_TESTS_TEST_DB_H_
