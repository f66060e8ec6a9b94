// Test helper: reads a database file of another process (a device's
// library, a stand-in's state) as the sqlite3 shell would, one query at a
// time, each row's first column as text.
//
//   std::vector<std::string> titles =
//       testing::query_file(library, "SELECT song_title FROM songs");
//
// Threads: any thread; each call opens the file on its own connection.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_SQLITE_FILE_H_
#define HARMOVANTA_CORE2_CORE_TESTING_SQLITE_FILE_H_

#include <sqlite3.h>

#include <string>
#include <vector>

namespace core2 {
namespace testing {

// The rows' first columns ("<null>" for NULL); "<cannot open>" or
// "<error> why" in place of the rows when the question cannot be asked.
inline std::vector<std::string> query_file(const std::string& db_file, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"<cannot open>"};
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      rows.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "<null>");
    }
  } else {
    rows.push_back(std::string("<error> ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_SQLITE_FILE_H_
