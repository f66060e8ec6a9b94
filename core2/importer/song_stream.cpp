/*
 * Serves reads from one shared position. seek only moves it; readBlock clips each request to the
 * file and the remaining allowance, fetches the bytes directly or through the buffer, then
 * advances position and allowance by what arrived.
 */
#include "importer/song_stream.h"

#include <algorithm>

namespace core2 {

song_stream::song_stream(const song_file& file, const std::string& name,
                         const std::atomic<bool>* stop)
    : _file(file), _name(name), _stop(stop) {}

TagLib::ByteVector song_stream::readBlock(unsigned long length) {
  if (length == 0 || !_file.is_open()) return TagLib::ByteVector();
  if (_read >= kMaxTagReadBytes || (_stop != nullptr && _stop->load(std::memory_order_relaxed))) {
    _cut = true;
    return TagLib::ByteVector();
  }
  // Never more than the file holds (TagLib asks for whole tag sizes that a
  // hostile header may make up), nor past the bound.
  const std::int64_t left_in_file = std::max<std::int64_t>(_file.size() - _position, 0);
  std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(length), left_in_file);
  // With 600 bytes of allowance left, a request for 1000 yields 600 and marks the cut; the next
  // call returns empty.
  if (wanted > kMaxTagReadBytes - _read) {
    wanted = kMaxTagReadBytes - _read;
    _cut = true;
  }
  TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
  std::size_t got;
  if (wanted > static_cast<std::int64_t>(kStreamBufferBytes)) {
    got = _file.read_at(_position, block.data(), block.size());
  } else {
    const bool buffered =
        _buffer_at >= 0 && _position >= _buffer_at &&
        _position + wanted <= _buffer_at + static_cast<std::int64_t>(_buffer.size());
    // A request must lie wholly inside the buffer: with bytes 0 to 16383 held, 10 bytes at 16380
    // refill it from 16380.
    if (!buffered) {
      _buffer.resize(kStreamBufferBytes);
      // Shrinking to the bytes really read keeps stale zeros from being served as file content.
      _buffer.resize(_file.read_at(_position, _buffer.data(), _buffer.size()));
      _buffer_at = _position;
    }
    const std::int64_t from = _position - _buffer_at;
    got = static_cast<std::size_t>(
        std::min<std::int64_t>(wanted, static_cast<std::int64_t>(_buffer.size()) - from));
    std::copy_n(_buffer.data() + from, got, block.data());
  }
  block.resize(static_cast<unsigned int>(got));
  _position += static_cast<std::int64_t>(got);
  _read += static_cast<std::int64_t>(got);
  return block;
}

void song_stream::seek(long offset, Position p) {
  std::int64_t base = 0;
  if (p == Current) base = _position;
  if (p == End) base = _file.size();
  // A target before the start becomes 0; one past the end stays, and reads there return nothing.
  _position = std::max<std::int64_t>(base + offset, 0);
}

}  // namespace core2
