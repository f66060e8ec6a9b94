#include "importer/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <future>
#include <memory>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "core/dbo_manager.h"
#include "importer/extension_filter.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"

namespace core2 {
namespace fs = boost::filesystem;

namespace {

// The part of the name from its last dot ("" without one).
std::string extension_of(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? std::string() : file_name.substr(dot);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void log_unknown(const std::string& path) { write_log("INFO: unknown file: %s", path.c_str()); }

enum class entry_kind { file, folder, other };

file_facts facts_of(const struct stat& st) {
  file_facts facts;
  facts.size = static_cast<std::uint32_t>(st.st_size);
  facts.mtime = static_cast<std::int64_t>(st.st_mtime);
  return facts;
}

// Only regular files are read, also behind a symbolic link: a link to a
// FIFO or a device would block the tag reader for good. A folder is
// entered only when it is no link (a link to a folder could loop).
//
// `name` is an entry of the open folder `dir`, `type` its type as the
// folder listing gave it (DT_UNKNOWN where the file system does not say).
// Only entries that are not plainly a folder or a file of another
// extension are examined: for a file, `facts` are those of the file
// (behind a link: of its target), from one status query relative to the
// folder, the only query an unchanged file costs.
entry_kind kind_of(int dir, const char* name, unsigned char type, bool supported,
                   file_facts& facts) {
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return entry_kind::other;
    if (S_ISDIR(st.st_mode)) return entry_kind::folder;
    if (S_ISREG(st.st_mode)) {
      facts = facts_of(st);
      return entry_kind::file;
    }
    if (!S_ISLNK(st.st_mode)) return entry_kind::other;
    type = DT_LNK;
  }
  if (type == DT_DIR) return entry_kind::folder;
  if (type != DT_REG && type != DT_LNK) return entry_kind::other;
  // A supported name needs the file's facts; another one only whether a
  // link leads to a regular file (it is passed over then, as any file of
  // another extension is).
  if (type == DT_REG && !supported) return entry_kind::file;
  if (::fstatat(dir, name, &st, 0) != 0) return entry_kind::other;
  if (!S_ISREG(st.st_mode)) return entry_kind::other;
  facts = facts_of(st);
  return entry_kind::file;
}

// The entry `name` of `folder`, written as the library stores it.
std::string join(const std::string& folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Owns an open folder listing.
struct dir_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

file_facts read_file_facts(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return file_facts();
  return facts_of(st);
}

folder_walk::folder_walk(int db_id, roots how, const std::atomic<bool>& stop)
    : _db_id(db_id), _roots(how), _stop(stop) {}

folder_walk::snapshot folder_walk::read_snapshot(int db_id) {
  snapshot known;
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  // One pass over the table: every row is read anyway, so the index of the
  // sync points would only add a lookup per song.
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT song_filename, song_id, song_last_modify_date FROM songs NOT "
                        "INDEXED WHERE song_sp_id IS NULL");
  int code;
  while ((code = stmt.step()) == SQLITE_ROW) {
    const char* name = stmt.column_text(0);
    if (name == nullptr) continue;
    known[name] = known_file{stmt.column_int64(1), stmt.column_int64(2)};
  }
  if (code != SQLITE_DONE)
    write_error_log("folder_walk: reading the library's files failed (%d)", code);
  return known;
}

bool folder_walk::walk(const directories_tree_source& src, const std::function<void()>& batch_full,
                       int& changed, int& seen) {
  _known.clear();
  present.clear();
  song_folders.clear();
  const std::size_t batch = src.batch_size > 0 ? static_cast<std::size_t>(src.batch_size) : 1;
  auto after_candidate = [&] {
    if (inserts.size() + updates.size() >= batch) batch_full();
  };
  // The snapshot is read on a thread of its own (with its own connection)
  // while the folders are listed and the files examined; the files met
  // before it is ready wait, in walk order, and are decided as soon as it
  // is. A stop waits for the reading to end.
  std::future<snapshot> reading =
      std::async(std::launch::async, [db_id = _db_id] { return read_snapshot(db_id); });
  std::vector<std::pair<std::string, file_facts>> waiting;
  bool known = false;
  auto take_snapshot = [&](bool wait) {
    if (known) return true;
    if (!wait && reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return false;
    _known = reading.get();
    known = true;
    for (auto& file : waiting) {
      check_candidate(file.first, file.second, changed);
      after_candidate();
    }
    waiting.clear();
    return true;
  };
  auto examine = [&](std::string path, const file_facts& facts) {
    ++seen;
    if (!take_snapshot(false)) {
      waiting.emplace_back(std::move(path), facts);
      return;
    }
    check_candidate(path, facts, changed);
    after_candidate();
  };

  std::deque<std::string> folders;
  std::vector<std::string> root_files;
  for (const std::string& root : src.directories) {
    if (stopped()) return false;
    boost::system::error_code ec;
    const fs::file_type type = fs::status(root, ec).type();
    if (type == fs::directory_file) {
      folders.push_back(root);
    } else if (_roots == roots::as_candidates) {
      // A root that is missing is examined all the same (its tags cannot
      // be read, so it is dropped); one that is no regular file (a FIFO,
      // a device) is never opened.
      if (type == fs::regular_file || type == fs::file_not_found) {
        song_folders.push_back(fs::path(root).parent_path().string());
        examine(root, read_file_facts(root));
      } else {
        log_unknown(root);
      }
    } else {
      root_files.push_back(root);
    }
  }

  const extension_filter& filter = extension_filter::instance();
  while (!folders.empty()) {
    if (stopped()) return false;
    const int seen_before = seen;
    // An unreadable folder yields no entries.
    std::unique_ptr<DIR, dir_closer> listing(::opendir(folders.front().c_str()));
    const int dir = listing ? ::dirfd(listing.get()) : -1;
    while (const struct dirent* e = listing ? ::readdir(listing.get()) : nullptr) {
      if (stopped()) return false;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const bool supported = filter.is_supported(extension_of(name));
      file_facts facts;
      const entry_kind kind = kind_of(dir, name, e->d_type, supported, facts);
      if (kind == entry_kind::file) {
        if (supported) {
          examine(join(folders.front(), name), facts);
        }
      } else if (kind == entry_kind::folder) {
        std::string path = join(folders.front(), name);
        if (!src.contains(path)) folders.push_back(std::move(path));
      } else {
        log_unknown(join(folders.front(), name));
      }
    }
    if (seen != seen_before) song_folders.push_back(folders.front());
    folders.pop_front();
  }

  for (const std::string& path : root_files) {
    if (stopped()) return false;
    const bool supported = filter.is_supported(extension_of(name_of(path)));
    file_facts facts;
    if (kind_of(AT_FDCWD, path.c_str(), DT_UNKNOWN, supported, facts) == entry_kind::file) {
      if (supported) {
        song_folders.push_back(fs::path(path).parent_path().string());
        examine(path, facts);
      }
    } else {
      log_unknown(path);
    }
  }
  if (stopped()) return false;
  take_snapshot(true);
  return !stopped();
}

void folder_walk::check_candidate(const std::string& path, const file_facts& facts, int& changed) {
  auto known = _known.find(path);
  if (known == _known.end()) {
    song s;
    s.song_filename = path;
    s.song_filesize = facts.size;
    s.song_last_modify_date = facts.mtime;
    s.song_insertion_date = static_cast<std::int64_t>(std::time(nullptr));
    inserts.push_back(std::move(s));
    _known.emplace(path, known_file{0, facts.mtime});
    ++changed;
    return;
  }
  // Any other modification time means another file (a backup restored,
  // a copy that kept its time), older or newer. A time that cannot be
  // read leaves the song alone.
  if (facts.mtime == -1) return;
  if (known->second.id != 0) present.push_back(known->second.id);
  if (facts.mtime == known->second.mtime) return;
  known->second.mtime = facts.mtime;
  // Queued for insert earlier in this walk: its row is not written yet.
  if (known->second.id == 0) return;
  song s;
  orm::dbo& db = dbo_manager::instance().dbo(_db_id);
  if (!db.select({"SELECT * FROM songs WHERE song_id = ?", {known->second.id}}, s)) return;
  s.song_filesize = facts.size;
  s.song_last_modify_date = facts.mtime;
  updates.push_back(std::move(s));
  ++changed;
}

}  // namespace core2
