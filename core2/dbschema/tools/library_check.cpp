// library_check: checks a library database ("harmovanta.db") with the
// library's own "NOCASE" collation and "mhash" function, which the stock
// sqlite3 shell lacks: its integrity check reports rows of a sound library
// with accented or Cyrillic names as missing from the "..._nocase_index"
// indexes, and a REINDEX there would really damage them.
//
// It only reads, and leaves nothing beside the file. Only a regular file
// is opened at all (a FIFO would hold the open until a writer came, a
// directory is no library). A library with a write-ahead log ("-wal")
// that holds changes is in use (or its last user ended without folding the
// log in): it is read read-only with the log and its index ("-shm"), which
// are that user's. Without a log, or with one that holds nothing the file
// lacks (no frame after its header, or every frame copied into the file as
// its index says), the file holds the whole library, but SQLite would
// still make a log and an index for a read-only connection and could not
// take them away, so the file is read immutable (no lock, no log, no
// index); a writer that starts meanwhile writes its own log and changes
// the file only when it folds the log in, so the file's size and times are
// compared after the check, and a library that changed is reported as not
// checked (check it again).
//
// A writer that ends while the check reads with its log cannot take the
// log and index away (the check's connection still has them), nor can the
// read-only check, and one that ends just before the check opens leaves
// the check to make an empty log and index of its own: after the check a
// log that holds nothing the file lacks is taken away as SQLite's last
// connection takes it away, by a connection that opens the library, reads
// and closes; it does so only when no other connection has the library
// open, and folds nothing new into the file (a log copied whole is copied
// again, page for page as the file holds it, since a connection that opens
// the library first forgets what was copied).
//
// A log that holds changes cannot be read without its index, and SQLite
// cannot make one in a folder that cannot be written: the check then says
// so (SQLite's own words are only "unable to open database file").
//
// Usage: library_check <library.db>
// Prints one line per problem (integrity, foreign keys), then the verdict
// on a line of its own: "ok" or "damaged: N problem(s)". Exit status 0 for
// ok, 1 for damaged, 2 when the file could not be checked (missing, not a
// regular file, no database, no library, busy, written while it was read).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbschema/library_integrity.h"
#include "orm/sqlite3db.h"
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

// A write-ahead log no longer than its header holds no change.
constexpr off_t kLogHeader = 32;

// The folder that holds `path`.
std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a library whose log holds changes could not be opened, when the
// reason is its folder: SQLite needs the log's index beside it.
std::string why_not_opened(const std::string& path, int code, const std::string& said) {
  struct stat index {};
  if ((code & 0xff) != SQLITE_CANTOPEN || stat((path + "-shm").c_str(), &index) == 0 ||
      access(folder_of(path).c_str(), W_OK) == 0)
    return said;
  return said + ": its write-ahead log (" + path +
         "-wal) holds changes that are not in the file yet, and reading them needs the log's "
         "index (-shm), which cannot be made in the read-only folder " +
         folder_of(path) +
         ": open the library once with the player, which folds the log into the file, or "
         "check a copy of the file and its log in a folder that can be written";
}

// Whether the log holds nothing the file lacks: it is empty, or its index
// (SQLite's WAL-index, "-shm", left as its last writer closed) says that
// every frame of the log is in the file already: the header's two copies
// agree, the frames copied into the file (nBackfill, at byte 96) are all
// the log's valid frames (mxFrame, at byte 16), and the log has no bytes
// beyond those frames (a writer ended before it named them in the index
// would leave some), all in the machine's byte order. Read before the
// check's connection opens: the first connection to open the library
// rebuilds the index and forgets what was copied. False when it cannot
// tell.
bool log_holds_nothing_new(const std::string& path, off_t log_size) {
  if (log_size <= kLogHeader) return true;
  std::uint8_t header[100];
  FILE* index = std::fopen((path + "-shm").c_str(), "rb");
  if (index == nullptr) return false;
  const bool read = std::fread(header, 1, sizeof header, index) == sizeof header;
  std::fclose(index);
  std::uint32_t version = 0, frames = 0, copied = 0;
  std::uint16_t page = 0;
  std::memcpy(&version, header, 4);
  std::memcpy(&page, header + 14, 2);
  std::memcpy(&frames, header + 16, 4);
  std::memcpy(&copied, header + 96, 4);
  const off_t page_size = page == 1 ? 65536 : page;
  return read && std::memcmp(header, header + 48, 48) == 0 && version == 3007000 &&
         header[12] == 1 && copied == frames &&
         log_size == kLogHeader + static_cast<off_t>(frames) * (24 + page_size);
}

// Takes away the log, with its index, beside a library that no connection
// has open, as SQLite's last connection does; for a log that holds nothing
// the file lacks, so that it folds nothing new into the file. Left as it
// is when another connection has the library open, or the folder cannot
// be written.
void tidy_log(const std::string& path) {
  orm::sqlite3db last;
  if (last.open(path, 0, false, false) != SQLITE_OK) return;
  // The log is opened with the first read.
  orm::ignore(last.exec("SELECT COUNT(*) FROM sqlite_master"), "only opens the log");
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

// Checks the regular file at `path` (as `file` describes it); the exit
// status.
int check(const char* path, const struct stat& file, bool in_use) {
  core2::received_database db(path, false, 10000, !in_use);
  // Read immutable, what was read holds only if no writer changed the file.
  auto written = [&] { return !in_use && changed_since(path, file); };
  const std::string rewritten = "the library was written while it was checked: check it again";
  // A read that could not begin; with a log, perhaps for the folder.
  auto unread = [&](int code, const std::string& said) {
    return failed(path, code, in_use ? why_not_opened(path, code, said) : said);
  };
  const orm::status& opened = db.open_status();
  if (written()) return not_checked(path, rewritten);
  if (!opened) return unread(opened.code(), opened.to_string());
  std::int64_t songs = 0;
  const orm::query_result library = db.select_first_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'songs'", songs);
  if (written()) return not_checked(path, rewritten);
  if (!library) return unread(library.status().code(), library.status().to_string());
  if (songs == 0) return not_checked(path, "not a library (it has no table \"songs\")");

  const core2::library_integrity found = core2::check_library_integrity(db);
  if (written()) return not_checked(path, rewritten);
  if (!found.checked) return failed(path, found.failure_code, found.failure);
  return verdict(found.problems);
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
  const bool has_log = stat((std::string(path) + "-wal").c_str(), &log) == 0;
  const bool nothing_new = has_log && log_holds_nothing_new(path, log.st_size);
  const int status = check(path, file, has_log && !nothing_new);
  // The check's connection is closed: a log that holds nothing the file
  // lacks, one a writer could not take away while a check had it, goes with
  // its index; and so does an empty one that this check made (its writer
  // took its own away just before the check opened).
  struct stat after {};
  if (stat((std::string(path) + "-wal").c_str(), &after) == 0 &&
      (after.st_size <= kLogHeader || nothing_new))
    tidy_log(path);
  return status;
}
