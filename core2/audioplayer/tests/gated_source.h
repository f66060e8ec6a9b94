// gated_source: a source filter for the read-ahead and output tests. It
// serves interleaved 16-bit samples from memory (at most `chunk` bytes per
// read) and can be made to stall: while the gate is closed a read waits
// (as a peer stream waiting for bytes does) until the gate opens or the
// reads are interrupted (until resume_reads). seek(ms) moves to the frame
// at that time. Safe to use from the pulling thread and a controlling
// thread at once.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_GATED_SOURCE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_GATED_SOURCE_H_

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "audioplayer/base_filter.h"

namespace core2 {
namespace testing {

class gated_source : public BaseFilter, public ReadInterruption {
 public:
  ~gated_source() override { close(); }

  void init(int rate, int channels, std::vector<std::int16_t> samples,
            std::size_t chunk = 1 << 30) {
    _rate = rate;
    _channels = channels;
    _samples = std::move(samples);
    _chunk = chunk;
    add_output_pin(pin_format::pcm(rate, channels));
  }

  std::size_t process(void* buffer, std::size_t bytes) override {
    std::unique_lock<std::mutex> lock(_mutex);
    ++_reads;
    _changed.notify_all();
    // What a read returns is decided when it begins, and a seek during the
    // wait behaves as one that came right after the read; or, with
    // read_from_the_gate, when the gate opens, as a decoder's read that
    // waited for the decoder's lock while it sought.
    std::size_t at = _at;
    int seeks = _seeks;
    _changed.wait(lock, [this] { return _open || _interrupted; });
    if (!_open) return 0;
    if (_from_the_gate) {
      at = _at;
      seeks = _seeks;
    }
    const std::size_t left = (_samples.size() - at) * 2;
    const std::size_t n = std::min({left, bytes, _chunk}) / 2 * 2;
    std::memcpy(buffer, _samples.data() + at, n);
    if (seeks == _seeks) _at = at + n / 2;
    return n;
  }

  bool seek(std::int64_t ms) override {
    std::lock_guard<std::mutex> lock(_mutex);
    const std::size_t frame = static_cast<std::size_t>(ms * _rate / 1000);
    if (frame * _channels > _samples.size()) return false;
    _at = frame * _channels;
    ++_seeks;
    return true;
  }

  bool start() override {
    std::lock_guard<std::mutex> lock(_mutex);
    _interrupted = false;
    return true;
  }
  void close() override { remove_pins(); }
  int type_id() const override { return kFilterSource; }

  void interrupt_reads() override {
    std::lock_guard<std::mutex> lock(_mutex);
    _interrupted = true;
    _changed.notify_all();
  }
  void resume_reads() override {
    std::lock_guard<std::mutex> lock(_mutex);
    _interrupted = false;
  }

  // Reads take their place in the samples when the gate lets them go on.
  void read_from_the_gate() {
    std::lock_guard<std::mutex> lock(_mutex);
    _from_the_gate = true;
  }
  // A closed gate makes every read wait.
  void set_gate(bool open) {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = open;
    _changed.notify_all();
  }
  // Waits until a read has begun after `reads` earlier ones.
  void wait_for_read(int reads) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _reads > reads; });
  }
  int reads() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _reads;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _open = true;
  bool _interrupted = false;
  bool _from_the_gate = false;
  int _reads = 0;
  int _seeks = 0;
  int _rate = 0;
  int _channels = 0;
  std::vector<std::int16_t> _samples;
  std::size_t _chunk = 0;
  std::size_t _at = 0;
};

// Joins a filter's output pin 0 to another's input pin 0, both ways.
inline bool join(BaseFilter& from, BaseFilter& to) {
  return from.connect_output(0, to.input_pin(0)) && to.connect_input(0, from.output_pin(0));
}

// Samples that count their own index (mod 2^16), so any gap or repeat in
// what comes out shows.
inline std::vector<std::int16_t> counting_samples(std::size_t count) {
  std::vector<std::int16_t> s(count);
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<std::int16_t>(i & 0xffff);
  return s;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_GATED_SOURCE_H_
