#include "importer/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace core2 {

song_file::song_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    _missing = errno == ENOENT;
    return;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    _not_regular = true;
    ::close(fd);
    return;
  }
  _fd = fd;
  _size = static_cast<std::int64_t>(info.st_size);
}

song_file::~song_file() {
  if (_fd >= 0) ::close(_fd);
}

std::string song_file::reopen_name() const {
  return _fd >= 0 ? "/proc/self/fd/" + std::to_string(_fd) : std::string();
}

std::size_t song_file::read_at(std::int64_t offset, char* data, std::size_t length) const {
  if (_fd < 0 || offset < 0) return 0;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(_fd, data + done, length - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end, an error, or a read that would wait
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool has_mpeg_head(const song_file& file) {
  std::vector<char> head(kMpegHeadBytes);
  const std::size_t got = file.read_at(0, head.data(), head.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  for (std::size_t i = 0; i + 1 < got; ++i) {
    if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) return true;
    if (bytes[i] == 'I' && i + 2 < got && bytes[i + 1] == 'D' && bytes[i + 2] == '3') return true;
  }
  return false;
}

}  // namespace core2
