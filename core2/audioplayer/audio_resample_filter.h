// AudioResampleFilter: converts the playback chain's sample rate when the
// output device does not take the song's rate. It runs one of three kernels
// (fir_kernel.h): linear interpolation, or bandlimited interpolation over
// the small or the large Kaiser table; the player always asks for the large
// one. Output comes from a block of up to 8192 frames that the kernel
// refills on demand.
//
// A flush (every seek reaches it) empties the block and resets the kernel,
// so output after a seek holds nothing from before it, and a seek after the
// end of the stream (repeat one, play after the last track) produces output
// again.
//
// Thread safety: process runs on the read-ahead producer thread, flush on
// the player thread inside the graph's seek; the filter's mutex serialises
// them. init and close come while nothing pulls.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RESAMPLE_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RESAMPLE_FILTER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/fir_kernel.h"
#include "utils/mutex.h"

namespace core2 {

enum resample_quality : int {
  resample_linear = 0,
  resample_small_kaiser = 1,
  resample_large_kaiser = 2,
};

class AudioResampleFilter : public BaseFilter {
 public:
  // The most frames one kernel pass produces.
  static constexpr int kBlockFrames = 8192;

  AudioResampleFilter() = default;
  ~AudioResampleFilter() override;

  // False (and no pins) for a zero rate or channel count, an unknown
  // quality, or a ratio the kernel cannot convert.
  bool init(resample_quality quality, int input_rate, int output_rate, int channels)
      EXCLUDES(mutex_);

  std::size_t process(void* buffer, std::size_t bytes) EXCLUDES(mutex_) override;
  void flush() EXCLUDES(mutex_) override;
  void close() EXCLUDES(mutex_) override;

  // The running kernel, none before init; for inspection (it may be
  // replaced by the next init).
  const CBaseFIRFilter* kernel() const EXCLUDES(mutex_);

 private:
  mutable mutex mutex_;
  std::unique_ptr<CBaseFIRFilter> kernel_ GUARDED_BY(mutex_);
  int channels_ GUARDED_BY(mutex_) = 0;
  std::vector<std::int16_t> block_ GUARDED_BY(mutex_);
  int fill_ GUARDED_BY(mutex_) = 0;    // bytes in the block
  int offset_ GUARDED_BY(mutex_) = 0;  // bytes of it already handed out
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RESAMPLE_FILTER_H_
