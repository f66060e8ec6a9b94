// AudioResampler and FirAudioResampler: mono float resampling to the
// fingerprinting rate, for the playback fingerprinter filter and the
// fingerprint renderer of the fingerprinting graphs.
//
// FirAudioResampler::init(in, out): when `in` is an exact multiple of `out`
// (44100, 22050 or 11025 Hz to 5512.5 Hz) it decimates by in / out;
// otherwise it converts by L / M = (o / g) / (i / g) with i and o the
// integer parts of the two rates and g their greatest common divisor, so
// 48000 Hz goes to 5512 Hz by 689 / 6000. Rates that are not positive, or
// whose L or M would exceed kMaxFactor (a prototype of millions of taps),
// are refused.
//
// reset() starts a new stream: the next input is the first of a stream, as
// after init (a seek back to the start fingerprints the song afresh).
//
// Thread safety: none; one owner thread at a time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RESAMPLER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RESAMPLER_H_

#include <memory>

#include "audioplayer/fir.h"

namespace core2 {

class AudioResampler {
 public:
  virtual ~AudioResampler() = default;
  virtual void reset() = 0;
  virtual bool init(float input_rate, float output_rate) = 0;
  // Resamples `count` inputs; writes at most max_output(count) samples to
  // `output` and answers their number. `unused` is 0.
  virtual int process(int count, const float* input, int unused, float* output) = 0;
  virtual bool ready() = 0;
  // The most samples process(count) can write.
  virtual int max_output(int count) const = 0;
};

class FirAudioResampler : public AudioResampler {
 public:
  // The largest interpolation or decimation factor init accepts.
  static constexpr int kMaxFactor = 200000;

  void reset() override;
  bool init(float input_rate, float output_rate) override;
  int process(int count, const float* input, int unused, float* output) override;
  bool ready() override { return true; }
  int max_output(int count) const override;

  // The factors chosen by the last successful init (1, 1 before).
  int interpolation() const { return l_; }
  int decimation() const { return m_; }

 private:
  std::unique_ptr<ResampleFilter> filter_;
  int l_ = 1;
  int m_ = 1;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RESAMPLER_H_
