// core2::check_library_integrity: SQLite's integrity and foreign-key
// checks of a library database, on a connection that has the library's own
// "NOCASE" and "mhash" (db_schema::register_functions). The library's
// indexes "..._nocase_index" are ordered by its own "NOCASE", which folds
// accented Latin and Cyrillic letters as well: a tool with SQLite's stock
// "NOCASE" (the sqlite3 shell) looks them up in another order and reports
// rows of a sound library as missing from them, and its REINDEX would
// really reorder them wrongly. The library_check tool runs this check.
//
//   core2::library_integrity found = core2::check_library_integrity(db);
//   if (!found.checked) ... found.failure;     // the check could not run
//   else for (auto& line : found.problems) ... // empty: sound
//
// Threads: on the connection's thread.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_LIBRARY_INTEGRITY_H_
#define HARMOVANTA_CORE2_DBSCHEMA_LIBRARY_INTEGRITY_H_

#include <string>
#include <vector>

namespace orm {
class dbo;
}  // namespace orm

namespace core2 {

struct library_integrity {
  // False when a check could not run: the reason is in `failure`, with
  // SQLite's code (SQLITE_CORRUPT: the file is too damaged to be walked).
  bool checked = false;
  std::string failure;
  int failure_code = 0;
  // One line per problem: "integrity: <SQLite's line>" or "foreign key:
  // <table> row <rowid> names a missing <parent> row".
  std::vector<std::string> problems;

  bool sound() const { return checked && problems.empty(); }
};

// "PRAGMA integrity_check" (its first 100 problems) and
// "PRAGMA foreign_key_check" on `db`, which must have the library's
// functions registered.
library_integrity check_library_integrity(orm::dbo& db);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_LIBRARY_INTEGRITY_H_
