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

class AudioVolumeFilter : public BaseFilter, public GainControl {
 public:
  static constexpr int kUnity = 256;

  AudioVolumeFilter() = default;
  ~AudioVolumeFilter() override;

  // Creates the pins (rate, channels, 16 bits) and sets the gain to unity.
  bool init(int channels, int rate);
  // Clamped to [0, 256].
  void set_gain(int gain) override;
  int gain() const { return gain_.load(std::memory_order_relaxed); }

  std::size_t process(void* buffer, std::size_t bytes) override;
  void close() override;
  int type_id() const override { return kFilterVolume; }

 private:
  std::atomic<int> gain_{kUnity};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_VOLUME_FILTER_H_
