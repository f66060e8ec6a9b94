/*
 * Serves raw 16-bit samples from a file descriptor whose own offset is the stream position:
 * process advances it and seek moves it. The descriptor also marks the open state, so at -1
 * reading, seeking and duration all refuse.
 */
#include "audioplayer/pcm16_source_filter.h"

#include "audioplayer/fileutf_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace core2 {

bool PCM16SourceFilter::open(const std::string& path, int rate, int channels, bool swap) {
  if (_fd >= 0 || rate <= 0 || channels <= 0) return false;
  const int fd = open_regular_file(path);
  if (fd < 0) return false;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return false;
  }
  // Members change only once the file is opened and measured, so a failed open leaves the filter
  // as it was.
  _fd = fd;
  _size = size;
  _rate = rate;
  _channels = channels;
  _swap = swap;
  _frames = 0;
  add_output_pin(pin_format::pcm(rate, channels));
  return true;
}

std::size_t PCM16SourceFilter::process(void* buffer, std::size_t bytes) {
  if (_fd < 0) return 0;
  // Swapping needs whole samples in every read.
  if (_swap && bytes > 1) bytes &= ~static_cast<std::size_t>(1);
  ssize_t n;
  do {
    n = ::read(_fd, buffer, bytes);
  } while (n < 0 && errno == EINTR);
  // A read error ends the stream just as the end of the file does.
  if (n <= 0) return 0;
  if (_swap) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (ssize_t i = 0; i + 1 < n; i += 2) {
      const std::uint8_t low = p[i];
      p[i] = p[i + 1];
      p[i + 1] = low;
    }
  }
  _frames += static_cast<std::uint64_t>(n) / (static_cast<std::uint64_t>(_channels) * 2);
  return static_cast<std::size_t>(n);
}

bool PCM16SourceFilter::seek(std::int64_t ms) {
  const std::int64_t frame = 2 * static_cast<std::int64_t>(_channels);
  // The bound keeps the product below from overflowing.
  if (_fd < 0 || ms < 0 || ms > INT64_MAX / 2 / (frame * _rate)) return false;
  std::int64_t offset = ms * 2 * _rate * _channels / 1000;
  // Landing inside a frame would shift the channels. At 44100 Hz stereo, 3 ms gives byte 529,
  // rounded up to 532.
  offset = (offset + frame - 1) / frame * frame;
  return ::lseek(_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t PCM16SourceFilter::duration() {
  if (_fd < 0) return -1;
  return _size * 1000 / (static_cast<std::int64_t>(_rate) * 2 * _channels);
}

void PCM16SourceFilter::close() {
  if (_fd >= 0) {
    ::close(_fd);
    // Lets close run again, as the destructor does, without closing a reused descriptor number.
    _fd = -1;
  }
  remove_pins();
}

}  // namespace core2
