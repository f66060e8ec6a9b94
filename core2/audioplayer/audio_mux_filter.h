// AudioMuxFilter: reduces the channel count of the playback chain when the
// output device has fewer channels than the song: 2 to 1, 6 to 2 and 6 to 1
// (see downmix.h for the arithmetic and how the front channels of six-
// channel audio are found). Every other pair is refused. A read that ends
// inside an input frame keeps the partial frame for the next read, so frames
// never slip out of step.
//
// Thread safety: process runs on the read-ahead producer thread; init and
// close come from the player thread while nothing pulls.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_MUX_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_MUX_FILTER_H_

#include <cstdint>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/downmix.h"

namespace core2 {

class AudioMuxFilter : public BaseFilter {
 public:
  AudioMuxFilter() = default;
  ~AudioMuxFilter() override;

  // Chooses the down-mix for input -> output channels at `rate`; false (and
  // no pins) for an unsupported pair. `channel_mask` is the source's FFmpeg
  // channel mask (AV_CH_* bits), 0 when unknown.
  bool init(int rate, int input_channels, int output_channels, std::uint64_t channel_mask = 0);

  std::size_t process(void* buffer, std::size_t bytes) override;
  // Drops a partial input frame carried over from the last read.
  void flush() override { carry_ = 0; }
  void close() override;

 private:
  enum class routine { none, stereo_to_mono, six_to_stereo, six_to_mono };

  routine routine_ = routine::none;
  int input_channels_ = 0;
  int output_channels_ = 0;
  six_channel_layout layout_;
  std::vector<std::int16_t> input_;
  int carry_ = 0;  // bytes of a partial input frame at the start of input_
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_MUX_FILTER_H_
