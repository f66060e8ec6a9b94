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
  const mount_table volumes = table();
  if (!volumes.is_volume_present(utf8_name)) return false;
  // The folder the song was imported from must be there: a music folder
  // renamed away, replaced by a dangling link, unreadable, or a share's
  // empty mount point is absent, not emptied. A song of a folder the
  // library does not know as an import folder needs its own folder.
  const std::string imported_from = volumes.import_folder_of(utf8_name);
  if (imported_from.empty()) {
    const std::size_t slash = utf8_name.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : utf8_name.substr(0, slash);
    return list_folder(folder) != folder_listing::unlistable;
  }
  return list_folder(imported_from) == folder_listing::entries;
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
