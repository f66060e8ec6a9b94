// Test helper: reads a database file of another process (a device's
// library, a stand-in's state) as the sqlite3 shell would, one query at a
// time, each row's first column as text. The query's values are bound to
// its parameters (orm/bound_sql.h), never pasted into its text.
//
//   std::vector<std::string> titles =
//       testing::query_file(library, "SELECT song_title FROM songs");
//   std::vector<std::string> years = testing::query_file(
//       library, {"SELECT song_year FROM songs WHERE song_title = ?", {title}});
//
// Threads: any thread; each call opens the file on its own connection.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_SQLITE_FILE_H_
#define HARMOVANTA_CORE2_CORE_TESTING_SQLITE_FILE_H_

#include <sqlite3.h>

#include <string>
#include <vector>

#include "orm/bound_sql.h"
#include "orm/result.h"
#include "orm/sqlite3db.h"
#include "orm/sqlite3stmt.h"

namespace core2 {
namespace testing {

// The rows' first columns ("<null>" for NULL); "<cannot open>" or
// "<error> why" in place of the rows when the question cannot be asked (the
// text does not compile, or its values do not fit its parameters). A step
// that fails ends the rows.
inline std::vector<std::string> query_file(const std::string& db_file, const orm::bound_sql& sql) {
  orm::sqlite3db db;
  if (db.open(db_file, SQLITE_OPEN_READONLY, false) != SQLITE_OK) return {"<cannot open>"};
  orm::ignore(db.set_busy_timeout(10000), "a busy file fails the query, which tells why");
  orm::sqlite3stmt statement(db, sql.text);
  const orm::status bound = statement.bind_values(sql.values);
  if (!bound) return {"<error> " + bound.message()};
  std::vector<std::string> rows;
  while (statement.step() == SQLITE_ROW) {
    const char* text = statement.column_text(0);
    rows.push_back(text != nullptr ? text : "<null>");
  }
  return rows;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_SQLITE_FILE_H_
