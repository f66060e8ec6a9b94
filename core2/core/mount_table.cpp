#include "core/mount_table.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/settings_keys.h"
#include "core/settings_store.h"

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

// The mount points of the setting song_mount_points.
std::vector<std::string> remembered_points() {
  std::vector<std::string> points;
  std::istringstream lines(settings_store::instance().get_string(settings_keys::song_mount_points));
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 1 && line[0] == '/') points.push_back(line);
  return points;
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
  return table;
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
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::vector<std::string> points = remembered_points();
  std::set<std::string> all(points.begin(), points.end());
  const std::size_t before = all.size();
  all.insert(found.begin(), found.end());
  if (all.size() == before) return;
  std::string text;
  for (const std::string& p : all) text += p + "\n";
  settings_store::instance().set_string(settings_keys::song_mount_points, text, true);
}

mount_table mount_table::parse(const std::string& mountinfo, const std::string& fstab) {
  mount_table table;
  std::istringstream info(mountinfo);
  std::string line;
  while (std::getline(info, line)) {
    // id parent major:minor root mount-point options ...
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && !point.empty() && point[0] == '/')
      table._mounted.push_back(unescape(point));
  }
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
