#include "audioplayer/fileutf_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "audioplayer/ffmpeg_library.h"

namespace core2 {

const char kFileutfScheme[] = "fileutf://";

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// No FFmpeg protocol carries this name, so a whitelist of it admits none:
// nested contexts (concatenated parts) copy the whitelist and open nothing.
constexpr char kNoProtocol[] = "fileutf";

// Refuses every open a demuxer asks for besides the main input (playlist
// entries, segments, external references).
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

std::string fileutf_path(const std::string& url) {
  const std::size_t n = sizeof(kFileutfScheme) - 1;
  if (url.compare(0, n, kFileutfScheme) == 0) return url.substr(n);
  return url;
}

int open_regular_file(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  // The open itself never waits (a FIFO without a writer, a device that
  // does not answer) nor takes a terminal for the process; what was opened
  // is judged by the descriptor, so a name swapped meanwhile changes
  // nothing, and only a regular file is read, in blocking mode again.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool fileutf_input::open(const std::string& url) {
  close();
  const int fd = open_regular_file(fileutf_path(url));
  if (fd < 0) return false;
  auto* buffer = static_cast<std::uint8_t*>(ffmpeg().av_malloc(kIoBufferSize));
  if (buffer == nullptr) {
    ::close(fd);
    return false;
  }
  _fd = fd;
  _io = ffmpeg().avio_alloc_context(buffer, kIoBufferSize, 0, this, &fileutf_read, nullptr,
                                    &fileutf_seek);
  if (_io == nullptr) {
    ffmpeg().av_free(buffer);
    close();
    return false;
  }
  return true;
}

int fileutf_input::open_format(AVFormatContext** context, const std::string& path,
                               AVDictionary** options) {
  if (_io == nullptr) return AVERROR(EBADF);
  AVFormatContext* c = ffmpeg().avformat_alloc_context();
  if (c == nullptr) return AVERROR(ENOMEM);
  c->pb = _io;
  c->flags |= AVFMT_FLAG_CUSTOM_IO;
  c->io_open = &refuse_io_open;
  ffmpeg().av_dict_set(options, "protocol_whitelist", kNoProtocol, 0);
  const int result = ffmpeg().avformat_open_input(&c, path.c_str(), nullptr, options);
  *context = c;  // null on failure: avformat_open_input frees it
  return result;
}

void fileutf_input::close() {
  if (_io != nullptr) {
    ffmpeg().av_freep(&_io->buffer);
    ffmpeg().avio_context_free(&_io);
  }
  if (_fd >= 0) {
    ::close(_fd);
    _fd = -1;
  }
}

std::int64_t fileutf_input::size() const {
  struct stat st;
  if (_fd < 0 || fstat(_fd, &st) != 0) return -1;
  return st.st_size;
}

int fileutf_input::fileutf_read(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<fileutf_input*>(opaque);
  ssize_t n;
  do {
    n = ::read(self->_fd, buffer, static_cast<std::size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

std::int64_t fileutf_input::fileutf_seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<fileutf_input*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return self->size();
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  const off_t position = ::lseek(self->_fd, static_cast<off_t>(offset), whence);
  return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

}  // namespace core2
