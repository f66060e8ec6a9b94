#include "music_player/unplayable_run.h"

#include <sys/stat.h>

#include <cerrno>

namespace core2 {
namespace {

// The folder part of `path` ("/a/b" for "/a/b/c", "/" for "/c"); empty
// without a slash.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Nothing is there: not found, or a file where a folder should be.
bool is_missing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

std::string highest_missing_folder(const std::string& file) {
  std::string folder = folder_of(file);
  if (folder.empty() || !is_missing(folder)) return std::string();
  for (;;) {
    const std::string parent = folder_of(folder);
    if (parent.empty() || parent == folder || !is_missing(parent)) return folder;
    folder = parent;
  }
}

bool unplayable_run_tracker::add(const song_metadata& song) {
  ++_run.count;
  _run.last = song;
  const std::string gone = highest_missing_folder(song.filename);
  if (gone.empty() || gone == folder_of(song.filename)) return false;
  _run.missing_folder = gone;
  return true;
}

}  // namespace core2
