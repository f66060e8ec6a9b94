#include "audioplayer/buffering_filter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "utils/assertion.h"
#include "utils/background_thread.h"

namespace core2 {

namespace {
constexpr std::chrono::milliseconds kFirstBlockWait{500};
}  // namespace

BufferingFilter2::~BufferingFilter2() { close(); }

bool BufferingFilter2::allocate(std::size_t size, std::size_t count) {
  recursive_mutex_guard lock(_mutex);
  if (!_stopped) return false;
  HV_ASSERT(_read.empty());
  HV_ASSERT(_write.empty());
  HV_ASSERT(_size == 0);
  _size = size;
  if (size == 0) return true;
  _blocks.reserve(count);
  _write.reserve(count);
  _read.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    _blocks.push_back(std::make_unique<buffer_block>());
    _blocks.back()->data.resize(size);
    _write.push_back(_blocks.back().get());
  }
  _eof_reached = false;
  return true;
}

bool BufferingFilter2::producer_running() {
  recursive_mutex_guard lock(_mutex);
  return !_stopped;
}

bool BufferingFilter2::consumer_waiting() {
  recursive_mutex_guard lock(_mutex);
  return _consumers_waiting > 0;
}

std::size_t BufferingFilter2::block_count() const {
  recursive_mutex_guard lock(_mutex);
  return _blocks.size();
}

std::size_t BufferingFilter2::filled_block_count() {
  recursive_mutex_guard lock(_mutex);
  return _read.size();
}

bool BufferingFilter2::start() {
  recursive_mutex_guard lock(_mutex);
  _consumer_woken = false;
  if (_stopped && _size != 0) {
    // The previous producer has ended; its thread object waits to be joined.
    if (_producer.joinable()) _producer.join();
    _stopped = false;
    _eof_reached = false;
    _stop_requested = false;
    _producer = std::thread(&BufferingFilter2::producer, this);
  }
  // The output starts right after this: give the producer a moment to fill
  // the first block, so that the first device callbacks do not wait for
  // the decoder. A source that stalls (a peer stream) is not waited for.
  _data.wait_for(lock.native(), kFirstBlockWait, [this]() REQUIRES(_mutex) {
    return !_read.empty() || _eof_reached || _stopped || _size == 0;
  });
  return true;
}

void BufferingFilter2::producer() {
  // The producer works seconds ahead of the consumer and is woken by it:
  // as a batch thread it does not preempt, on waking, the audio callback
  // that woke it, which would otherwise wait for a whole block's decoding.
  run_as_background_thread();
  recursive_mutex_guard lock(_mutex);
  for (;;) {
    _discard = false;
    _busy = false;
    _space.wait(lock.native(), [this]() REQUIRES(_mutex) {
      return _stop_requested || (!_held && !_write.empty() && !_eof_reached);
    });
    if (_stop_requested) {
      _eof_reached = true;
      _stopped = true;
      _data.notify_all();
      return;
    }
    buffer_block* block = _write.front();
    _write.pop_front();
    _busy = true;
    // The blocks the consumer reads next were filled seconds ago.
    const buffer_block* soon[kWarmedBlocks] = {};
    for (std::size_t i = 0; i < kWarmedBlocks && i < _read.size(); ++i) soon[i] = _read.at(i);
    lock.unlock();
    for (const buffer_block* b : soon) warm(b);
    fill_block(block);
    lock.lock();
    _busy = false;
    _idle.notify_all();
    if (block->filled == 0 && _held) {
      // A read that a seek cut short says nothing of the end.
      _write.push_back(block);
    } else if (block->filled == 0) {
      _eof_reached = true;
      _write.push_back(block);
      _data.notify_all();
    } else if (_discard) {
      block->filled = 0;
      block->offset = 0;
      _write.push_back(block);
    } else {
      _read.push_back(block);
      _data.notify_all();
    }
  }
}

// Reads one byte of every cache line of the block. Memory left alone for a
// few seconds can cost a page fault in the host, or in the kernel's memory
// reclaim, on its next touch: taken here, on the producer, that cost stays
// off the audio callback. Only the producer writes block data, and blocks
// are freed only after it is joined, so this reads outside the lock.
void BufferingFilter2::warm(const buffer_block* block) {
  if (block == nullptr) return;
  const std::uint8_t* bytes = block->data.data();
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < block->data.size(); i += 64) sum ^= bytes[i];
  static_cast<void>(*static_cast<volatile std::uint8_t*>(&sum));
}

void BufferingFilter2::fill_block(buffer_block* block) {
  InputPin* in = input_pin(0);
  std::size_t got = 0;
  // A short read does not mean the end: keep reading until the block is
  // full or the input answers 0, so that blocks stay whole.
  while (in != nullptr && got < _size) {
    const std::size_t n = in->read(block->data.data() + got, _size - got);
    if (n == 0) break;
    got += n;
  }
  block->filled = got;
  block->offset = 0;
}

std::size_t BufferingFilter2::process(void* buffer, std::size_t bytes) {
  if (_size == 0) {
    InputPin* in = input_pin(0);
    return in == nullptr ? 0 : in->read(buffer, bytes);
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t copied = 0;
  recursive_mutex_guard lock(_mutex);
  while (copied < bytes) {
    ++_consumers_waiting;
    _data.wait(lock.native(), [this]() REQUIRES(_mutex) {
      return !_read.empty() || _eof_reached || _consumer_woken;
    });
    --_consumers_waiting;
    if (_read.empty()) break;
    buffer_block* block = _read.front();
    const std::size_t n = std::min(bytes - copied, block->filled - block->offset);
    std::memcpy(out + copied, block->data.data() + block->offset, n);
    block->offset += n;
    copied += n;
    if (block->offset == block->filled) {
      block->filled = 0;
      block->offset = 0;
      _read.pop_front();
      _write.push_back(block);
      _space.notify_one();
    }
  }
  return copied;
}

void BufferingFilter2::flush() {
  recursive_mutex_guard lock(_mutex);
  while (!_read.empty()) {
    buffer_block* block = _read.front();
    _read.pop_front();
    block->filled = 0;
    block->offset = 0;
    _write.push_back(block);
  }
  _discard = _busy;
  _eof_reached = false;
  _space.notify_one();
}

void BufferingFilter2::hold_reads() {
  _held = true;
  while (_busy) _idle.wait(_mutex);
}

void BufferingFilter2::unlock() {
  if (_held) {
    _held = false;
    _space.notify_one();
  }
  _mutex.unlock();
}

void BufferingFilter2::wake_consumer() {
  recursive_mutex_guard lock(_mutex);
  _consumer_woken = true;
  _data.notify_all();
}

void BufferingFilter2::stop_and_join() {
  std::thread producer;
  {
    recursive_mutex_guard lock(_mutex);
    if (!_stopped && _size != 0) {
      _stop_requested = true;
      _space.notify_one();
    }
    producer = std::move(_producer);
  }
  // Joined outside the lock: the producer takes it once more to finish the
  // block it is filling and to mark itself stopped.
  if (producer.joinable()) producer.join();
}

bool BufferingFilter2::stop() {
  stop_and_join();
  return true;
}

void BufferingFilter2::close() {
  stop_and_join();
  recursive_mutex_guard lock(_mutex);
  _read.clear();
  _write.clear();
  _blocks.clear();
  remove_pins();
  _size = 0;
}

bool AudioBufferingFilter::init(int channels, int rate, int seconds) {
  if (channels <= 0 || rate <= 0 || seconds < 0) return false;
  std::size_t size = 0;
  if (seconds > 0) {
    const std::size_t frame = static_cast<std::size_t>(channels) * 2;
    // A quarter of a second, in whole frames: the filters upstream are
    // asked for whole frames only.
    size = static_cast<std::size_t>(rate) / 4 * frame;
    if (size == 0) size = frame;
  }
  if (!allocate(size, static_cast<std::size_t>(seconds) * 4)) return false;
  add_input_pin(pin_format::pcm(rate, channels));
  add_output_pin(pin_format::pcm(rate, channels));
  return true;
}

}  // namespace core2
