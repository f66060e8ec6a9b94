// AudioVolumeFilter: scales every sample by an integer gain of 0 to 256
// (256 = unity, where the bytes pass untouched):
//   out = saturate16((x * gain + 128) >> 8)
// The graph sets the gain from its volume (MediaGraph::set_volume).
//
// Thread safety: process runs on the audio callback thread; set_gain may
// come from any thread at any time (the gain is one atomic integer, read
// once per call).
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_VOLUME_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_VOLUME_FILTER_H_

#include <atomic>
#include <cstdint>

#include "audioplayer/base_filter.h"

namespace core2 {

class AudioVolumeFilter : public BaseFilter {
 public:
  static constexpr int kUnity = 256;

  AudioVolumeFilter() = default;
  ~AudioVolumeFilter() override;

  // Creates the pins (rate, channels, 16 bits) and sets the gain to unity.
  bool init(int channels, int rate);
  void set_gain(int gain);
  int gain() const { return gain_.load(std::memory_order_relaxed); }

  int process(std::uint8_t* buffer, int bytes) override;
  void close() override;
  int type_id() const override { return 3; }

 private:
  std::atomic<int> gain_{kUnity};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_VOLUME_FILTER_H_
