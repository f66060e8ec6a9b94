/*
 * Runs SQLite's two checks one after the other and gathers their findings as prefixed lines in one
 * result. A query that fails ends the run with its reason and code, keeping the problems found so
 * far.
 */
#include "dbschema/library_integrity.h"

#include <sstream>

#include "orm/dbo.h"

namespace core2 {

library_integrity check_library_integrity(orm::dbo& db) {
  library_integrity found;
  std::vector<std::string> lines;
  const orm::query_result integrity = db.select_strings("PRAGMA integrity_check(100)", lines);
  if (!integrity) {
    found.failure = "integrity check: " + integrity.status().to_string();
    found.failure_code = integrity.status().code();
    return found;
  }
  // A row may hold several lines, under a heading naming the database.
  for (const std::string& row : lines) {
    if (row == "ok") continue;
    std::istringstream text(row);
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.rfind("*** in database ", 0) != 0)
        found.problems.push_back("integrity: " + line);
    }
  }
  lines.clear();
  // rowid is NULL for a row of a WITHOUT ROWID table; without the coalesce the whole concatenated
  // line would be NULL.
  const orm::query_result keys = db.select_strings(
      "SELECT \"table\" || ' row ' || coalesce(rowid, '?') || ' names a missing ' || parent || "
      "' row' FROM pragma_foreign_key_check",
      lines);
  if (!keys) {
    found.failure = "foreign key check: " + keys.status().to_string();
    found.failure_code = keys.status().code();
    return found;
  }
  for (const std::string& line : lines) found.problems.push_back("foreign key: " + line);
  // Set only after both queries have run, so sound() stays false after a partial check.
  found.checked = true;
  return found;
}

}  // namespace core2
