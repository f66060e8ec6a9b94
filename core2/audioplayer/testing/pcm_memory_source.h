// pcm_memory_source: a source filter for tests and benchmarks that serves
// interleaved 16-bit samples from memory, at most `chunk` bytes per read
// (to exercise short reads), then 0 for the end. seek(ms) moves to the
// frame at that time. connect() joins a source's output pin 0 to a
// filter's input pin 0 in both directions.
//
// Thread safety: none; one pulling thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_PCM_MEMORY_SOURCE_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_PCM_MEMORY_SOURCE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audioplayer/base_filter.h"

namespace core2 {
namespace testing {

class pcm_memory_source : public BaseFilter {
 public:
  ~pcm_memory_source() override { close(); }

  void init(int rate, int channels, std::vector<std::int16_t> samples, int chunk = 1 << 30) {
    rate_ = rate;
    channels_ = channels;
    samples_ = std::move(samples);
    chunk_ = chunk;
    at_ = 0;
    add_output_pin(pin_format::pcm(rate, channels));
  }

  std::size_t process(void* buffer, std::size_t bytes) override {
    ++reads;
    const std::size_t left = (samples_.size() - at_) * 2;
    const std::size_t n =
        std::min<std::size_t>({left, bytes, static_cast<std::size_t>(chunk_)}) / 2 * 2;
    std::memcpy(buffer, samples_.data() + at_, n);
    at_ += n / 2;
    return n;
  }

  bool seek(std::int64_t milliseconds) override {
    const std::size_t frame = static_cast<std::size_t>(milliseconds * rate_ / 1000);
    if (frame * channels_ > samples_.size()) return false;
    at_ = frame * channels_;
    return true;
  }

  void close() override { remove_pins(); }
  int type_id() const override { return kFilterSource; }

  int reads = 0;

 private:
  int rate_ = 0;
  int channels_ = 0;
  std::vector<std::int16_t> samples_;
  int chunk_ = 0;
  std::size_t at_ = 0;
};

inline bool connect(BaseFilter& from, BaseFilter& to) {
  return from.connect_output(0, to.input_pin(0)) && to.connect_input(0, from.output_pin(0));
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_PCM_MEMORY_SOURCE_H_
