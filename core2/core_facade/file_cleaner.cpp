#include "core_facade/file_cleaner.h"

#include <sys/stat.h>

#include <cerrno>

namespace core2 {

file_cleaner::file_cleaner() : file_cleaner(&mount_table::current_with_song_mount_points) {}

file_cleaner::file_cleaner(table_source source) : _source(std::move(source)) {}

bool file_cleaner::must_clean(const std::string& utf8_name) {
  struct stat st;
  if (::stat(utf8_name.c_str(), &st) == 0) return false;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  // A relative name has no volume to look for; the library keeps absolute
  // paths only, so such a row is not ours to judge.
  if (utf8_name.empty() || utf8_name[0] != '/') return false;
  return table().is_volume_present(utf8_name);
}

mount_table file_cleaner::table() {
  const auto now = std::chrono::steady_clock::now();
  {
    mutex_guard guard(_lock);
    if (_read && now - _read_at < std::chrono::seconds(1)) return _table;
  }
  mount_table fresh = _source();
  mutex_guard guard(_lock);
  _table = fresh;
  _read_at = now;
  _read = true;
  return fresh;
}

}  // namespace core2
