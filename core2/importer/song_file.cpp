#include "importer/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

mpeg_head mpeg_head_of(const song_file& file) {
  std::vector<char> head(kMpegHeadBytes);
  const std::size_t got = file.read_at(0, head.data(), head.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  bool blank = true;
  for (std::size_t i = 0; i < got; ++i) {
    if (bytes[i] == 0) continue;
    blank = false;
    if (i + 1 < got && bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) return mpeg_head::found;
    if (i + 2 < got && bytes[i] == 'I' && bytes[i + 1] == 'D' && bytes[i + 2] == '3')
      return mpeg_head::found;
  }
  return blank ? mpeg_head::blank : mpeg_head::missing;
}

}  // namespace core2
