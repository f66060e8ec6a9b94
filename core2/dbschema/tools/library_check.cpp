// library_check: checks a library database ("harmovanta.db") with the
// library's own "NOCASE" collation and "mhash" function, which the stock
// sqlite3 shell lacks: its integrity check reports rows of a sound library
// with accented or Cyrillic names as missing from the "..._nocase_index"
// indexes, and a REINDEX there would really damage them. The file is
// opened read-only.
//
// Usage: library_check <library.db>
// Prints one line per problem (integrity, foreign keys), then the verdict
// on a line of its own: "ok" or "damaged: N problem(s)". Exit status 0 for
// ok, 1 for damaged, 2 when the file could not be checked (missing, no
// database, no library, busy).
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbschema/library_integrity.h"
#include "synchronization/received_database.h"

namespace {

constexpr int kSound = 0;
constexpr int kDamaged = 1;
constexpr int kNotChecked = 2;

int not_checked(const char* path, const std::string& why) {
  std::fprintf(stderr, "library_check: cannot check %s: %s\n", path, why.c_str());
  return kNotChecked;
}

// The verdict on `problems`.
int verdict(const std::vector<std::string>& problems) {
  for (const std::string& line : problems) std::printf("%s\n", line.c_str());
  if (problems.empty()) {
    std::printf("ok\n");
    return kSound;
  }
  std::printf("damaged: %zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
  return kDamaged;
}

// A check that could not run: a file SQLite finds malformed is a damaged
// library, anything else (missing, no database, busy) an unchecked one.
int failed(const char* path, int code, const std::string& why) {
  if ((code & 0xff) == SQLITE_CORRUPT) return verdict({why});
  return not_checked(path, why);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: library_check <library.db>\n"
                 "Checks the library's integrity and foreign keys with its own collation.\n"
                 "Exit status: 0 ok, 1 damaged, 2 not checked.\n");
    return kNotChecked;
  }
  const char* path = argv[1];
  core2::received_database db(path, false, 10000);
  const orm::status& opened = db.open_status();
  if (!opened) return failed(path, opened.code(), opened.to_string());
  std::int64_t songs = 0;
  const orm::query_result library = db.select_first_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'songs'", songs);
  if (!library) return failed(path, library.status().code(), library.status().to_string());
  if (songs == 0) return not_checked(path, "not a library (it has no table \"songs\")");

  const core2::library_integrity found = core2::check_library_integrity(db);
  if (!found.checked) return failed(path, found.failure_code, found.failure);
  return verdict(found.problems);
}
