#include "core/mount_table.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

// Whether folder `dir` (absolute, no trailing slash but "/") holds `path`.
bool holds(const std::string& dir, const std::string& path) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// Decodes the "\ooo" escapes of mountinfo and fstab fields and drops a
// trailing slash.
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The folders listed in a setting, one per line.
std::vector<std::string> listed_folders(const char* key) {
  std::vector<std::string> points;
  std::istringstream lines(settings_store::instance().get_string(key));
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 1 && line[0] == '/') points.push_back(line);
  return points;
}

// The mount points of the setting song_mount_points.
std::vector<std::string> remembered_points() {
  return listed_folders(settings_keys::song_mount_points);
}

void store_folders(const char* key, const std::set<std::string>& folders) {
  std::string text;
  for (const std::string& f : folders) text += f + "\n";
  settings_store::instance().set_string(key, text, true);
}

// Serialises the read-and-write of the settings song_mount_points,
// song_folders_unseen and song_import_folders, nothing else: each writer
// reads the list, adds or takes out what it found and writes it back, so
// that no writer's change is lost. Held only across those settings calls (the settings store takes
// no lock of ours), never across a file system question or the caller's
// list of song files; no other lock of ours is taken while it is held.
mutex& points_writer() {
  static mutex lock;
  return lock;
}

// What `path` is: missing, an empty folder, or anything else.
enum class presence { missing, empty_folder, there };

presence presence_of(const std::string& path) {
  boost::system::error_code ec;
  const boost::filesystem::file_status status = boost::filesystem::status(path, ec);
  if (status.type() == boost::filesystem::file_not_found) return presence::missing;
  if (status.type() != boost::filesystem::directory_file) return presence::there;
  boost::filesystem::directory_iterator it(path, ec);
  return !ec && it == boost::filesystem::directory_iterator() ? presence::empty_folder
                                                              : presence::there;
}

// The folder of a missing song's file that may be its drive's: its folder
// when that exists (empty: the drive's mount point), else the first folder
// of the path that is missing; empty when nothing on the path is missing.
std::string unseen_folder_of(const std::string& file) {
  std::string folder = boost::filesystem::path(file).parent_path().string();
  if (folder.size() < 2 || folder[0] != '/' || folder.find('\n') != std::string::npos)
    return std::string();
  if (presence_of(folder) != presence::missing) return folder;
  std::string missing = folder;
  for (;;) {
    const std::string parent = boost::filesystem::path(missing).parent_path().string();
    if (parent.size() < 2 || presence_of(parent) != presence::missing) return missing;
    missing = parent;
  }
}

std::string read_file(const char* name) {
  std::ifstream in(name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The removable-media folder `path` would be mounted on, or "" when the
// path is in none of the usual places: the first folder below
// "/run/media/", "/media/" or "/mnt/" (a user's folder of drives counts as
// the drive's folder; keeping a song is the safe side).
std::string removable_mount_point(const std::string& path) {
  for (const char* base : {"/run/media/", "/media/", "/mnt/"}) {
    const std::string prefix = base;
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t slash = path.find('/', prefix.size());
    if (slash == std::string::npos || slash == prefix.size()) return std::string();
    return path.substr(0, slash);
  }
  return std::string();
}

}  // namespace

mount_table mount_table::current() {
  return parse(read_file("/proc/self/mountinfo"), read_file("/etc/fstab"));
}

mount_table mount_table::current_with_song_mount_points() {
  mount_table table = current();
  for (std::string& point : remembered_points()) table._configured.push_back(std::move(point));
  for (std::string& folder : listed_folders(settings_keys::song_folders_unseen))
    table._configured.push_back(std::move(folder));
  table._import_folders = listed_folders(settings_keys::song_import_folders);
  return table;
}

std::string mount_table::import_folder_of(const std::string& path) const {
  std::string deepest;
  for (const std::string& f : _import_folders)
    if (holds(f, path) && f.size() > deepest.size()) deepest = f;
  return deepest;
}

folder_listing list_folder(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing) return folder_listing::unlistable;
  errno = 0;
  while (const struct dirent* e = ::readdir(listing.get())) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return folder_listing::entries;
  }
  // A listing cut short by an error tells nothing.
  return errno == 0 ? folder_listing::empty : folder_listing::unlistable;
}

void remember_import_folders(const std::vector<std::string>& roots) {
  std::set<std::string> found;
  for (const std::string& root : roots) {
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.size() < 2 || folder[0] != '/' || folder.find('\n') != std::string::npos) continue;
    boost::system::error_code ec;
    if (boost::filesystem::is_directory(folder, ec)) found.insert(std::move(folder));
  }
  if (found.empty()) return;
  mutex_guard writing(points_writer());
  const std::vector<std::string> listed = listed_folders(settings_keys::song_import_folders);
  std::set<std::string> all(listed.begin(), listed.end());
  const std::size_t before = all.size();
  all.insert(found.begin(), found.end());
  if (all.size() == before) return;
  store_folders(settings_keys::song_import_folders, all);
}

std::string mount_table::mount_point_of(const std::string& path) const {
  std::string deepest;
  for (const std::string& m : _mounted)
    if ((m == path || holds(m, path)) && m.size() > deepest.size()) deepest = m;
  return deepest;
}

void remember_song_mount_points(const std::vector<std::string>& song_folders) {
  const mount_table table = mount_table::parse(read_file("/proc/self/mountinfo"), std::string());
  std::set<std::string> found;
  for (const std::string& folder : song_folders) {
    const std::string point = table.mount_point_of(folder);
    if (!point.empty() && point != "/" && point.find('\n') == std::string::npos)
      found.insert(point);
  }
  if (found.empty()) return;
  // Two importers may add at once: one read-and-write at a time.
  mutex_guard writing(points_writer());
  std::vector<std::string> points = remembered_points();
  std::set<std::string> all(points.begin(), points.end());
  const std::size_t before = all.size();
  all.insert(found.begin(), found.end());
  if (all.size() == before) return;
  store_folders(settings_keys::song_mount_points, all);
}

void learn_song_mount_points(const std::function<bool(std::vector<std::string>&)>& song_files) {
  settings_store& settings = settings_store::instance();
  // The song files are read and looked at, and the unseen folders checked,
  // with no lock held: an importer that remembers its mount points never
  // waits for the library's files or a slow file system.
  bool first = !settings.get_bool(settings_keys::song_mount_points_learned);
  std::vector<std::string> files;
  if (first && !song_files(files)) {
    write_error_log("learn_song_mount_points: the song files were not read; asked again next time");
    first = false;
  }
  std::set<std::string> seen;     // folders whose mount points are remembered
  std::set<std::string> missing;  // folders of missing song files
  if (first) {
    for (const std::string& file : files) {
      if (file.empty() || file[0] != '/') continue;
      struct stat st;
      if (::stat(file.c_str(), &st) == 0) {
        seen.insert(boost::filesystem::path(file).parent_path().string());
        continue;
      }
      if (errno != ENOENT && errno != ENOTDIR) continue;
      const std::string folder = unseen_folder_of(file);
      if (!folder.empty()) missing.insert(folder);
    }
  }
  std::set<std::string> candidates(missing);
  for (std::string& folder : listed_folders(settings_keys::song_folders_unseen))
    candidates.insert(std::move(folder));
  std::set<std::string> now_there;  // unseen folders that are there now
  for (const std::string& folder : candidates)
    if (presence_of(folder) == presence::there) now_there.insert(folder);
  seen.insert(now_there.begin(), now_there.end());
  {
    mutex_guard writing(points_writer());
    const std::vector<std::string> listed = listed_folders(settings_keys::song_folders_unseen);
    const std::set<std::string> before(listed.begin(), listed.end());
    std::set<std::string> unseen(before);
    unseen.insert(missing.begin(), missing.end());
    for (const std::string& folder : now_there) unseen.erase(folder);
    if (unseen != before || first) store_folders(settings_keys::song_folders_unseen, unseen);
    if (first) settings.set_bool(settings_keys::song_mount_points_learned, true, true);
  }
  remember_song_mount_points(std::vector<std::string>(seen.begin(), seen.end()));
}

std::vector<mount_entry> parse_mountinfo(const std::string& mountinfo) {
  std::vector<mount_entry> entries;
  std::istringstream info(mountinfo);
  std::string line;
  while (std::getline(info, line)) {
    // id parent major:minor root mount-point options ...
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && !point.empty() && point[0] == '/')
      entries.push_back({device, unescape(point)});
  }
  return entries;
}

mount_table mount_table::parse(const std::string& mountinfo, const std::string& fstab) {
  mount_table table;
  for (mount_entry& entry : parse_mountinfo(mountinfo))
    table._mounted.push_back(std::move(entry.mount_point));
  std::string line;
  std::istringstream conf(fstab);
  while (std::getline(conf, line)) {
    std::istringstream fields(line);
    std::string source, point;
    if (!(fields >> source >> point) || source[0] == '#') continue;
    if (point.empty() || point[0] != '/') continue;  // "none", "swap"
    point = unescape(point);
    if (point != "/") table._configured.push_back(point);
  }
  return table;
}

bool mount_table::is_volume_present(const std::string& path) const {
  std::size_t mounted_depth = 0;
  bool any_mounted = false;
  for (const std::string& m : _mounted) {
    if (holds(m, path) && (!any_mounted || m.size() > mounted_depth)) {
      mounted_depth = m.size();
      any_mounted = true;
    }
  }
  if (!any_mounted) return false;
  for (const std::string& c : _configured)
    if (holds(c, path) && c.size() > mounted_depth) return false;
  const std::string removable = removable_mount_point(path);
  return removable.empty() || removable.size() <= mounted_depth;
}

}  // namespace core2
