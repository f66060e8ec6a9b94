// BufferingFilter2: the read-ahead between the decoding side of the
// playback chain (source, fingerprinter, mux, resampler) and the playing
// side (volume, effects, output). A producer thread of its own pulls the
// decoding side into a pool of blocks a quarter of a second long, so that
// the audio callback mostly only copies bytes out of filled blocks. It
// takes the filter's mutex for that, and waits while no block is filled:
// at the start, after a seek (MediaGraph::seek holds the mutex while the
// source is repositioned) and when decoding falls behind. With a block
// size of 0 the filter passes reads straight through and starts no thread.
//
// AudioBufferingFilter adds init and answers type id 4, by which
// MediaGraph::seek finds it and holds its mutex while the chain is
// repositioned.
//
// Threads: process runs on the consumer (the audio callback); the producer
// runs on the filter's own thread, which start creates and stop joins;
// start, stop, flush, seek and close come from the graph's control thread.
// Every queue operation and flag change happens under the filter's
// recursive mutex; the producer reads upstream outside it.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_BUFFERING_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_BUFFERING_FILTER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audioplayer/base_filter.h"
#include "utils/mutex.h"

namespace core2 {

class BufferingFilter2 : public BaseFilter, public FilterLock, public ConsumerWakeup {
 public:
  BufferingFilter2() = default;
  // Stops the producer and frees the blocks.
  ~BufferingFilter2() override;

  // Copies bytes out of the filled blocks, waiting while none is filled and
  // the input is not exhausted; answers fewer bytes than asked only at the
  // end of the stream (or after wake_consumer).
  std::size_t process(void* buffer, std::size_t bytes) EXCLUDES(_mutex) override;
  // Starts the producer when the filter has blocks and none runs; blocks
  // filled before an earlier stop are served first. Waits (at most half a
  // second) until a block is filled or the input ended, so the output's
  // first callbacks find data. Always true.
  bool start() EXCLUDES(_mutex) override;
  // Asks the producer to end after the block it is filling and joins it.
  // Always true.
  bool stop() EXCLUDES(_mutex) override;
  // Returns every filled block to the free queue; a block being filled
  // when the flush happens is thrown away when it comes back.
  // May run while the caller holds the lock (MediaGraph::seek).
  void flush() override;
  // Stops, frees every block, removes the pins; block size 0.
  void close() EXCLUDES(_mutex) override;

  // FilterLock: the filter's mutex, held by MediaGraph::seek. unlock lets
  // the producer go on after hold_reads.
  void lock() ACQUIRE(_mutex) override { _mutex.lock(); }
  void unlock() RELEASE(_mutex) override;
  // With the lock held once: waits until the producer has put away the
  // block it fills (a block that a read cut short ends no stream) and
  // keeps it from taking another until unlock.
  void hold_reads() REQUIRES(_mutex) override;

  // ConsumerWakeup: a consumer waiting for data returns with what it has,
  // and no later read waits, until the next start. The output calls this
  // before stopping, so a stalled producer (a peer stream waiting for
  // bytes) cannot hold up the stop.
  void wake_consumer() EXCLUDES(_mutex) override;

  // Block size in bytes (0 = pass-through) and the number of blocks.
  std::size_t block_size() const { return _size.load(); }
  std::size_t block_count() const EXCLUDES(_mutex);
  // True while a producer thread runs, and the number of filled blocks;
  // for tests.
  bool producer_running() EXCLUDES(_mutex);
  std::size_t filled_block_count() EXCLUDES(_mutex);
  // True while a consumer waits in process for data; for tests.
  bool consumer_waiting() EXCLUDES(_mutex);

 protected:
  // Creates `count` blocks of `size` bytes, all free. Fails while the
  // producer runs. The filter must be closed (no blocks).
  bool allocate(std::size_t size, std::size_t count) EXCLUDES(_mutex);

 private:
  // How many blocks at the head of the filled queue the producer touches
  // each time it wakes, before the consumer reaches them.
  static constexpr std::size_t kWarmedBlocks = 2;

  struct buffer_block {
    std::vector<std::uint8_t> data;
    std::size_t filled = 0;
    std::size_t offset = 0;
  };

  // A first-in first-out queue of blocks with room for every block, made
  // once: queue operations never allocate (the consumer runs on the audio
  // callback).
  class block_queue {
   public:
    void reserve(std::size_t n) { _ring.assign(n, nullptr); }
    void clear() {
      _ring.clear();
      _head = _count = 0;
    }
    bool empty() const { return _count == 0; }
    std::size_t size() const { return _count; }
    buffer_block* front() const { return _ring[_head]; }
    // The i-th block from the front (i < size()).
    buffer_block* at(std::size_t i) const { return _ring[(_head + i) % _ring.size()]; }
    void pop_front() {
      _head = (_head + 1) % _ring.size();
      --_count;
    }
    void push_back(buffer_block* block) {
      _ring[(_head + _count) % _ring.size()] = block;
      ++_count;
    }

   private:
    std::vector<buffer_block*> _ring;
    std::size_t _head = 0;
    std::size_t _count = 0;
  };

  void producer() EXCLUDES(_mutex);
  void fill_block(buffer_block* block);
  // Reads one byte of every cache line of the block (null: nothing).
  static void warm(const buffer_block* block);
  void stop_and_join() EXCLUDES(_mutex);

  // Recursive: MediaGraph::seek holds it (FilterLock) while it flushes
  // the chain, this filter's flush included.
  mutable recursive_mutex _mutex;
  // Changed under the lock while no producer runs; read without it (the
  // producer and a pass-through process).
  std::atomic<std::size_t> _size{0};
  // Owns every block. A block's contents are the producer's while it fills
  // the block outside the lock, the consumer's once it is in _read.
  std::vector<std::unique_ptr<buffer_block>> _blocks GUARDED_BY(_mutex);
  block_queue _write GUARDED_BY(_mutex);  // free, to be filled
  block_queue _read GUARDED_BY(_mutex);   // filled, to be read
  bool _eof_reached GUARDED_BY(_mutex) = false;
  bool _stop_requested GUARDED_BY(_mutex) = false;
  bool _stopped GUARDED_BY(_mutex) = true;
  bool _busy GUARDED_BY(_mutex) = false;     // a block is being filled outside the lock
  bool _discard GUARDED_BY(_mutex) = false;  // the block being filled must be thrown away
  bool _held GUARDED_BY(_mutex) = false;     // hold_reads: no block is taken until unlock
  bool _consumer_woken GUARDED_BY(_mutex) = false;
  // Seen only while a wait has let go of the lock.
  int _consumers_waiting GUARDED_BY(_mutex) = 0;
  std::condition_variable_any _space;  // wakes the producer
  std::condition_variable_any _data;   // wakes the consumer
  std::condition_variable_any _idle;   // a block the producer filled is put away
  std::thread _producer GUARDED_BY(_mutex);
};

class AudioBufferingFilter : public BufferingFilter2 {
 public:
  // Blocks of a quarter of a second (rounded down to whole frames),
  // 4 x `seconds` of them; with 0 seconds a pass-through. Creates the input
  // and output pins (rate, channels, 16). Fails while the producer runs or
  // for a rate or channel count that is not positive.
  bool init(int channels, int rate, int seconds);
  int type_id() const override { return kFilterBuffering; }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_BUFFERING_FILTER_H_
