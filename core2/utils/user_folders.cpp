/*
 * Folders are looked up in a chain of sources, each helper reporting by its result whether it
 * found one, so that the public functions alone decide between a fallback and leaving the output
 * untouched. The home directory feeds both chains: it is the base of the default data folder, and
 * it replaces $HOME in the user-dirs file. Volume sizes come from a single statvfs query, with
 * failure turned into 0.
 */
#include "utils/user_folders.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

namespace core2 {
namespace fs = boost::filesystem;
namespace {

// The value of environment variable `name` when it is set and not empty.
bool get_env(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  value = v;
  return true;
}

// The user's home: $HOME, else the home directory of the passwd entry.
bool home_dir(std::string& home) {
  if (get_env("HOME", home)) return true;
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are tested. The
  // strings of the entry live in `buffer`, hence the copy into `home` before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return false;
  }
  home = found->pw_dir;
  return true;
}

bool resolve_local_app_data(fs::path& out) {
  std::string dir;
  // The XDG rules ignore relative values.
  if (get_env("XDG_DATA_HOME", dir) && dir[0] == '/') {
    out = dir;
    return true;
  }
  // `dir` may still hold a rejected relative value; home_dir overwrites it when it succeeds.
  if (home_dir(dir)) {
    out = fs::path(dir) / ".local" / "share";
    return true;
  }
  return false;
}

// Reads the value of `key` from a user-dirs.dirs file: lines of the form
// KEY="value" where the value is "$HOME/..." or an absolute path, with
// backslash escapes inside the quotes.
bool read_user_dir(const fs::path& file, const std::string& key, const std::string& home,
                   fs::path& out) {
  // A file that cannot be opened yields no lines, so the result is false and `out` stays as it
  // was.
  std::ifstream in(file.string());
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') continue;
    // This matches a prefix only; the test for '=' below rejects longer names. With key
    // XDG_MUSIC_DIR, a line starting XDG_MUSIC_DIRS= stops at the 'S'.
    if (line.compare(p, key.size(), key) != 0) continue;
    p += key.size();
    p = line.find_first_not_of(" \t", p);
    if (p == std::string::npos || line[p] != '=') continue;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line[p] != '"') continue;
    std::string value;
    bool closed = false;
    for (++p; p < line.size(); ++p) {
      char c = line[p];
      // The escaped character is taken literally, so \" does not end the value. A backslash as the
      // last character of the line is kept as itself.
      if (c == '\\' && p + 1 < line.size()) {
        value += line[++p];
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value += c;
      }
    }
    if (!closed) continue;
    static const std::string kHomePrefix = "$HOME";
    // $HOME must be the whole value or be followed by a slash: with home /home/u, "$HOME/Music"
    // becomes /home/u/Music, while "$HOMER/Music" is skipped as not absolute.
    if (value.compare(0, kHomePrefix.size(), kHomePrefix) == 0 &&
        (value.size() == kHomePrefix.size() || value[kHomePrefix.size()] == '/')) {
      value = home + value.substr(kHomePrefix.size());
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    out = value;  // the last assignment in the file wins, as in a shell
    found = true;
  }
  return found;
}

bool resolve_my_music(fs::path& out) {
  std::string home;
  if (!home_dir(home)) return false;
  std::string config;
  fs::path config_dir = (get_env("XDG_CONFIG_HOME", config) && config[0] == '/')
                            ? fs::path(config)
                            : fs::path(home) / ".config";
  // A configured folder is returned without a check that it exists; only the default below must be
  // a directory.
  if (read_user_dir(config_dir / "user-dirs.dirs", "XDG_MUSIC_DIR", home, out)) return true;
  fs::path music = fs::path(home) / "Music";
  boost::system::error_code ec;
  if (fs::is_directory(music, ec)) {
    out = music;
    return true;
  }
  return false;
}

bool query_volume(const fs::path& folder, struct statvfs& figures) {
  if (folder.empty()) return false;
  return statvfs(folder.c_str(), &figures) == 0;
}

}  // namespace

void get_local_app_data_dir(fs::path& out) {
  if (resolve_local_app_data(out)) return;
  // The error_code overload keeps a missing temporary folder from throwing; /tmp is the last
  // resort.
  boost::system::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  out = ec ? fs::path("/tmp") : temp;
}

void get_special_folder_dir(fs::path& out, int csidl) {
  // Resolving into a local keeps `out` unchanged on failure.
  fs::path resolved;
  bool ok = false;
  switch (csidl) {
    case csidl_local_appdata:
      ok = resolve_local_app_data(resolved);
      break;
    case csidl_my_music:
      ok = resolve_my_music(resolved);
      break;
    default:
      break;
  }
  if (ok) out = resolved;
}

void get_my_music_folder(fs::path& out) { get_special_folder_dir(out, csidl_my_music); }

std::uint64_t get_volume_capacity(const fs::path& folder) {
  struct statvfs figures {};
  if (!query_volume(folder, figures)) return 0;
  // Block counts are in units of f_frsize, not f_bsize. The cast makes the product 64 bits wide.
  return static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
}

std::uint64_t get_volume_available(const fs::path& folder) {
  struct statvfs figures {};
  if (!query_volume(folder, figures)) return 0;
  // f_bavail leaves out the blocks reserved for privileged users, which f_bfree would include.
  return static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
}

}  // namespace core2
