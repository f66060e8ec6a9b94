#include "utils/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core2 {
namespace {

std::string failed(const char* step, const std::string& path, int code) {
  return std::string(step) + " " + path + ": " + std::strerror(code);
}

// The folder part of `path` ("." when it has none).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool replace_file(const std::string& path, const std::string& temporary, const char* data,
                  std::size_t size, std::string& error, bool sync) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = failed("cannot create", temporary, errno);
    return false;
  }
  bool ok = write_all(fd, data, size);
  if (!ok) error = failed("cannot write", temporary, errno);
  // The bytes reach the disk before the name does.
  if (ok && sync && ::fsync(fd) != 0) {
    error = failed("cannot sync", temporary, errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = failed("cannot close", temporary, errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = failed("cannot rename to", path, errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (!sync) return true;
  // The rename itself is durable once the folder is synced; a folder that
  // cannot be opened or synced leaves the file complete all the same.
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace core2
