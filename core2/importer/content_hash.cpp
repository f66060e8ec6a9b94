#include "importer/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "importer/path_text.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"

namespace core2 {
namespace {

// A file opened for reading, closed with the object. Opening does not
// wait: a FIFO in a song's place must not block the caller.
class posix_file {
 public:
  explicit posix_file(const std::string& path)
      : _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), _error(_fd < 0 ? errno : 0) {}
  ~posix_file() {
    if (_fd >= 0) ::close(_fd);
  }
  posix_file(const posix_file&) = delete;
  posix_file& operator=(const posix_file&) = delete;

  bool is_open() const { return _fd >= 0; }
  int fd() const { return _fd; }
  int error() const { return _error; }

 private:
  int _fd;
  int _error;
};

}  // namespace

std::uint32_t get_song_hash(const std::string& path) {
  const posix_file file(path);
  if (!file.is_open() && file.error() == ENOENT) {
    write_error_log("get_song_hash: file does not exists: %s", path_as_text(path).c_str());
    return 0;
  }

  // One open, one fstat and one pread: hashing runs once per imported song.
  std::int64_t size = -1;
  struct stat info;
  if (file.is_open() && ::fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode))
    size = static_cast<std::int64_t>(info.st_size);
  if (size <= kContentHashBlock) {
    write_log("get_song_hash: file size (%lli) is less than 1K: %s", static_cast<long long>(size),
              path_as_text(path).c_str());
    return 0;
  }

  std::array<char, kContentHashBlock> block{};
  const off_t offset = static_cast<off_t>(size / 2 - kContentHashBlock / 2);
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t got = ::pread(file.fd(), block.data() + done, block.size() - done,
                                offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // what was not read stays zero
    done += static_cast<std::size_t>(got);
  }
  return murmur_hash2(block.data(), block.size(), 0);
}

}  // namespace core2
