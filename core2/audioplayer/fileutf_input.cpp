#include "audioplayer/fileutf_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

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

// The tests' read observer; `g_observed` spares every read the lock while
// there is none.
std::atomic<bool> g_observed{false};
std::mutex g_observer_mutex;
fileutf_input::read_observer g_observer;

void tell_observer(const fileutf_input& input) {
  fileutf_input::read_observer observer;
  {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) observer(input);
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
  _bytes_read = 0;
  limit_reads(-1);
  if (!ffmpeg_available()) return false;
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
  c->interrupt_callback.callback = &interrupt_callback;
  c->interrupt_callback.opaque = this;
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

void fileutf_input::limit_reads(std::int64_t bytes, clock::time_point deadline) {
  _read_end = bytes < 0 ? -1 : _bytes_read + bytes;
  _deadline = deadline;
  _cut = false;
}

bool fileutf_input::past_deadline() const {
  return _deadline != clock::time_point::max() && now() >= _deadline;
}

int fileutf_input::interrupt_callback(void* opaque) {
  return static_cast<const fileutf_input*>(opaque)->past_deadline() ? 1 : 0;
}

std::int64_t fileutf_input::size() const {
  struct stat st;
  if (_fd < 0 || fstat(_fd, &st) != 0) return -1;
  return st.st_size;
}

void fileutf_input::set_read_observer(read_observer observer) {
  std::lock_guard<std::mutex> lock(g_observer_mutex);
  g_observer = std::move(observer);
  g_observed.store(static_cast<bool>(g_observer));
}

int fileutf_input::fileutf_read(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<fileutf_input*>(opaque);
  if (g_observed.load(std::memory_order_relaxed)) tell_observer(*self);
  // FFmpeg asks its interrupt callback only between packets, not while a
  // parser pulls bytes looking for a frame, so the bounds are kept here.
  if (self->_read_end >= 0) {
    const std::int64_t left = self->_read_end - self->_bytes_read;
    if (left <= 0) {
      self->_cut = true;
      return AVERROR_EXIT;
    }
    if (left < size) size = static_cast<int>(left);
  }
  if (self->past_deadline()) {
    self->_cut = true;
    return AVERROR_EXIT;
  }
  if (self->_stop != nullptr && self->_stop->load()) return AVERROR_EXIT;
  ssize_t n;
  do {
    n = ::read(self->_fd, buffer, static_cast<std::size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  self->_bytes_read += n;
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
