// BufferingFilter2: the read-ahead between the decoding side of the
// playback chain (source, fingerprinter, mux, resampler) and the playing
// side (volume, effects, output). A producer thread of its own pulls the
// decoding side into a pool of blocks a quarter of a second long, so that
// the audio callback only copies bytes out of filled blocks and never waits
// for file reading or decoding. With a block size of 0 the filter passes
// reads straight through and starts no thread.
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

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audioplayer/base_filter.h"

namespace core2 {

class BufferingFilter2 : public BaseFilter, public FilterLock, public ConsumerWakeup {
 public:
  BufferingFilter2() = default;
  // Stops the producer and frees the blocks.
  ~BufferingFilter2() override;

  // Copies bytes out of the filled blocks, waiting while none is filled and
  // the input is not exhausted; answers fewer bytes than asked only at the
  // end of the stream (or after wake_consumer).
  std::size_t process(void* buffer, std::size_t bytes) override;
  // Starts the producer when the filter has blocks and none runs; blocks
  // filled before an earlier stop are served first. Waits (at most half a
  // second) until a block is filled or the input ended, so the output's
  // first callbacks find data. Always true.
  bool start() override;
  // Asks the producer to end after the block it is filling and joins it.
  // Always true.
  bool stop() override;
  // Returns every filled block to the free queue; a block being filled
  // when the flush happens is thrown away when it comes back.
  void flush() override;
  // Stops, frees every block, removes the pins; block size 0.
  void close() override;

  // FilterLock: the filter's mutex, held by MediaGraph::seek.
  void lock() override { _mutex.lock(); }
  void unlock() override { _mutex.unlock(); }

  // ConsumerWakeup: a consumer waiting for data returns with what it has,
  // and no later read waits, until the next start. The output calls this
  // before stopping, so a stalled producer (a peer stream waiting for
  // bytes) cannot hold up the stop.
  void wake_consumer() override;

  // Block size in bytes (0 = pass-through) and the number of blocks.
  std::size_t block_size() const { return _size; }
  std::size_t block_count() const { return _blocks.size(); }
  // True while a producer thread runs, and the number of filled blocks;
  // for tests.
  bool producer_running();
  std::size_t filled_block_count();
  // True while a consumer waits in process for data; for tests.
  bool consumer_waiting();

 protected:
  // Creates `count` blocks of `size` bytes, all free. Fails while the
  // producer runs. The filter must be closed (no blocks).
  bool allocate(std::size_t size, std::size_t count);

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

  void producer();
  void fill_block(buffer_block* block);
  // Reads one byte of every cache line of the block (null: nothing).
  static void warm(const buffer_block* block);
  void stop_and_join();

  std::size_t _size = 0;
  std::vector<std::unique_ptr<buffer_block>> _blocks;  // owns every block
  block_queue _write;                                  // free, to be filled
  block_queue _read;                                   // filled, to be read
  bool _eof_reached = false;
  bool _stop_requested = false;
  bool _stopped = true;
  bool _busy = false;     // a block is being filled outside the lock
  bool _discard = false;  // the block being filled must be thrown away
  bool _consumer_woken = false;
  int _consumers_waiting = 0;  // seen only while a wait has let go of the lock
  std::recursive_mutex _mutex;
  std::condition_variable_any _space;  // wakes the producer
  std::condition_variable_any _data;   // wakes the consumer
  std::thread _producer;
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
