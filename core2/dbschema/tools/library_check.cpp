// library_check: checks a library database ("harmovanta.db") with the
// library's own "NOCASE" collation and "mhash" function, which the stock
// sqlite3 shell lacks: its integrity check reports rows of a sound library
// with accented or Cyrillic names as missing from the "..._nocase_index"
// indexes, and a REINDEX there would really damage them.
//
// It only reads, and leaves nothing beside the file. Only a regular file
// is opened at all (a FIFO would hold the open until a writer came, a
// directory is no library). A library with its write-ahead log ("-wal")
// beside it is in use (or its last user ended without folding the log in):
// it is read read-only with the log and its index ("-shm"), which are that
// user's. Without a log the file holds the whole library, but SQLite would
// still make a log and an index for a read-only connection and could not
// take them away, so the file is read immutable (no lock, no log, no
// index); a writer that starts meanwhile writes its own log and changes
// the file only when it folds the log in, so the file's size and times are
// compared after the check, and a library that changed is reported as not
// checked (check it again).
//
// Usage: library_check <library.db>
// Prints one line per problem (integrity, foreign keys), then the verdict
// on a line of its own: "ok" or "damaged: N problem(s)". Exit status 0 for
// ok, 1 for damaged, 2 when the file could not be checked (missing, not a
// regular file, no database, no library, busy, written while it was read).
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// What a file that is not a regular file is.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Whether the file at `path` is no longer the one `before` describes, or
// was written since.
bool changed_since(const char* path, const struct stat& before) {
  struct stat now {};
  if (stat(path, &now) != 0) return true;
  return now.st_dev != before.st_dev || now.st_ino != before.st_ino ||
         now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
         now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
         now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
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
  struct stat file {};
  if (stat(path, &file) != 0) return not_checked(path, std::strerror(errno));
  if (!S_ISREG(file.st_mode))
    return not_checked(path,
                       std::string("it is ") + kind_of(file.st_mode) + ", not a library file");
  struct stat log {};
  const bool in_use = stat((std::string(path) + "-wal").c_str(), &log) == 0;
  core2::received_database db(path, false, 10000, !in_use);
  // Read immutable, what was read holds only if no writer changed the file.
  auto written = [&] { return !in_use && changed_since(path, file); };
  const std::string rewritten = "the library was written while it was checked: check it again";
  const orm::status& opened = db.open_status();
  if (written()) return not_checked(path, rewritten);
  if (!opened) return failed(path, opened.code(), opened.to_string());
  std::int64_t songs = 0;
  const orm::query_result library = db.select_first_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'songs'", songs);
  if (written()) return not_checked(path, rewritten);
  if (!library) return failed(path, library.status().code(), library.status().to_string());
  if (songs == 0) return not_checked(path, "not a library (it has no table \"songs\")");

  const core2::library_integrity found = core2::check_library_integrity(db);
  if (written()) return not_checked(path, rewritten);
  if (!found.checked) return failed(path, found.failure_code, found.failure);
  return verdict(found.problems);
}
