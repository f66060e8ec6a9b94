#include "importer/artwork_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "importer/path_text.h"
#include "utils/case_mapping.h"
#include "utils/file_replace.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"
#include "utils/mutex.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

// The name of the last picture named by its bytes on this thread. The
// songs of an album mostly carry the same picture, one after the other,
// and comparing its bytes costs a fraction of hashing them twice. Only
// pictures up to this size are kept.
constexpr std::size_t kKeptPictureBytes = 512 * 1024;
struct named_picture {
  std::vector<char> bytes;
  std::string name;
};
thread_local named_picture t_last_picture;

bool is_safe_subtype(const std::string& subtype) {
  if (subtype.empty() || subtype.size() > kMaxPictureSubtype) return false;
  if (subtype.find("..") != std::string::npos) return false;
  for (const char c : subtype) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Whether `name` has one of the forms this program gives its cover files:
// 32 hex digits (downloads), "e_" and hex digits (embedded covers named by
// their bytes) or a decimal number (covers named by their album), each
// with an optional extension. A file of any other name is not ours.
bool is_artwork_file_name(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  const auto all_of = [](const std::string& text, std::size_t from, const char* digits) {
    return text.size() > from && text.find_first_not_of(digits, from) == std::string::npos;
  };
  if (stem.size() == 32 && all_of(stem, 0, "0123456789abcdef")) return true;
  if (stem.compare(0, 2, "e_") == 0 && stem.size() <= 40 && all_of(stem, 2, "0123456789abcdef"))
    return true;
  return stem.size() <= 10 && all_of(stem, 0, "0123456789");
}

// The covers written and not yet synced.
struct unsynced_list {
  mutex lock;
  std::vector<std::string> files GUARDED_BY(lock);
};
unsynced_list& unsynced() {
  static unsynced_list list;
  return list;
}

// fsync of the file or folder at `path`; false when it cannot be opened or
// synced.
bool sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

std::string random_hex_name() {
  const boost::uuids::uuid id = boost::uuids::random_generator()();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const unsigned char byte : id) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::string artwork_file_path(const std::string& album_name, const std::string& album_artist_name,
                              const char* data, std::size_t size) {
  std::string name;
  if (album_artist_name.empty()) {
    // Named by the picture itself: the same cover is one file, whichever
    // songs carry it. Two hashes and the size make a clash of different
    // pictures practically impossible.
    named_picture& last = t_last_picture;
    if (size > 0 && size == last.bytes.size() && std::memcmp(data, last.bytes.data(), size) == 0) {
      name = last.name;
    } else {
      char digits[32];
      std::snprintf(digits, sizeof digits, "e_%08x%08x%08zx", murmur_hash2(data, size, 0),
                    murmur_hash2(data, size, 1), size);
      name = digits;
      if (size <= kKeptPictureBytes) {
        last.bytes.assign(data, data + size);
        last.name = name;
      }
    }
  } else {
    const std::string key = album_name + album_artist_name;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", murmur_hash2(key.data(), key.size(), 0));
    name = digits;
  }
  const fs::path folder(settings_store::instance().get_string(settings_keys::artworks_path));
  return (folder / name).string();
}

std::string picture_extension(const std::string& mime_type) {
  std::string mime = mime_type;
  utf8_to_lower(mime.data(), mime.data() + mime.size(), mime.data());
  static const std::string kImage = "image/";
  if (mime.compare(0, kImage.size(), kImage) != 0) return std::string();
  const std::string subtype = mime.substr(kImage.size());
  if (subtype == "jpeg" || subtype == "jpg") return ".jpg";
  if (subtype == "png") return ".png";
  if (subtype == "gif") return ".gif";
  if (!is_safe_subtype(subtype)) {
    write_error_log("taglib_holder::fill: picture mime refused: %s",
                    path_as_text(mime.substr(0, 64)).c_str());
    return std::string();
  }
  write_log("taglib_holder::fill: unknown picture mime: %s. use like file extension", mime.c_str());
  return "." + subtype;
}

int remove_orphan_artwork_files(int db_id) {
  const fs::path folder(settings_store::instance().get_string(settings_keys::artworks_path));
  if (!folder.has_root_directory()) return 0;
  std::vector<std::string> rows;
  std::vector<std::string> recognized;
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  if (!db.select_strings("SELECT artwork_filename FROM artworks", rows) ||
      !db.select_strings("SELECT rs_artwork_file_name FROM recognized_songs", recognized))
    return 0;  // unknown which files are named: remove none
  rows.insert(rows.end(), recognized.begin(), recognized.end());
  std::unordered_set<std::string> named;
  for (const std::string& row : rows) named.insert(fs::path(row).filename().string());
  std::vector<fs::path> orphans;
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::regular_file) continue;
    const std::string name = it->path().filename().string();
    const bool leftover = name.compare(0, 9, ".artwork-") == 0 && name.size() > 13 &&
                          name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (leftover || (named.count(name) == 0 && is_artwork_file_name(name)))
      orphans.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& orphan : orphans)
    if (fs::remove(orphan, ec)) ++removed;
  if (removed > 0) write_log("remove_orphan_artwork_files: %d files removed", removed);
  return removed;
}

std::string with_extension(const std::string& path, const std::string& extension) {
  fs::path p(path);
  p.replace_extension(extension);
  return p.string();
}

bool write_artwork_file(const std::string& path, const char* data, std::size_t size,
                        bool sync_later) {
  // Without an artworks folder the name would land in the working folder.
  if (!fs::path(path).has_root_directory()) {
    write_error_log("write_artwork_file: not in a folder: %s", path_as_text(path).c_str());
    return false;
  }
  boost::system::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  if (type != fs::file_not_found && type != fs::status_error) return true;
  if (data == nullptr || size == 0 || size > kMaxArtworkBytes) return false;

  const fs::path target(path);
  const fs::path temporary = target.parent_path() / (".artwork-" + random_hex_name() + ".tmp");
  std::string error;
  if (type == fs::file_not_found &&
      replace_file(path, temporary.string(), data, size, error, !sync_later)) {
    if (sync_later) {
      unsynced_list& unsynced_now = unsynced();
      mutex_guard hold(unsynced_now.lock);
      unsynced_now.files.push_back(path);
    }
    return true;
  }
  write_error_log("write_artwork_file: cannot write file %s (%s)", path_as_text(path).c_str(),
                  path_as_text(error).c_str());
  return false;
}

std::vector<std::string> take_written_artwork_files() {
  std::vector<std::string> files;
  unsynced_list& unsynced_now = unsynced();
  mutex_guard hold(unsynced_now.lock);
  files.swap(unsynced_now.files);
  return files;
}

void sync_artwork_files(const std::vector<std::string>& files) {
  std::set<std::string> folders;
  for (const std::string& file : files) {
    if (!sync_path(file, 0))
      write_error_log("write_artwork_file: cannot sync %s", path_as_text(file).c_str());
    folders.insert(fs::path(file).parent_path().string());
  }
  // The new names, once per folder.
  for (const std::string& folder : folders) sync_path(folder, O_DIRECTORY);
}

void sync_written_artwork_files() { sync_artwork_files(take_written_artwork_files()); }

}  // namespace core2
