#include "fuzzy/memory_mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/log.h"

namespace core2 {

memory_mapped_file::~memory_mapped_file() { close(); }

bool memory_mapped_file::open(const std::string& path) {
  if (is_open()) return false;
  // O_NONBLOCK keeps a FIFO put in place of an index file from blocking the
  // open; it has no effect on regular files.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
    if (regular) {
      write_error_log("memory_mapped_file::open: %s is too large to map", path.c_str());
    }
    ::close(fd);
    return false;
  }
  _fd = fd;
  _file_size = static_cast<std::uint64_t>(st.st_size);
  return resize(_file_size);
}

bool memory_mapped_file::resize(std::uint64_t size) {
  if (!is_open()) return false;
  unmap();
  if (size == 0) return true;
  if (size > _file_size) {
    close();
    return false;
  }
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, _fd, 0);
  if (view == MAP_FAILED) {
    write_error_log("memory_mapped_file::resize: mmap failed: %s", std::strerror(errno));
    close();
    return false;
  }
  // Read the file ahead: a search touches pages all over it, and each
  // page read on demand would cost the first search a wait of its own.
  ::madvise(view, size, MADV_WILLNEED);
  _view = static_cast<const unsigned char*>(view);
  _size = static_cast<std::uint32_t>(size);
  return true;
}

void memory_mapped_file::unmap() {
  if (_view != nullptr) ::munmap(const_cast<unsigned char*>(_view), _size);
  _view = nullptr;
  _size = 0;
}

void memory_mapped_file::close() {
  unmap();
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
  _file_size = 0;
}

}  // namespace core2
