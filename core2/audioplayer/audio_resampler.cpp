/*
 * Reduces a pair of rates to a ratio l / m and runs samples through a ResampleFilter built for it.
 * A failed init has already dropped the earlier filter, so process and max_output answer 0 until
 * an init succeeds.
 */
#include "audioplayer/audio_resampler.h"

#include <cmath>
#include <numeric>

namespace core2 {

void FirAudioResampler::reset() {
  if (filter_) filter_->clear_history();
}

bool FirAudioResampler::init(float input_rate, float output_rate) {
  filter_.reset();
  l_ = m_ = 1;
  // Written as a negation so that NaN, which fails every comparison, is refused.
  if (!(input_rate >= 1 && output_rate >= 1) || !std::isfinite(input_rate) ||
      !std::isfinite(output_rate) || input_rate > 1e7f || output_rate > 1e7f) {
    return false;
  }
  long l = 1;
  long m = 1;
  // Tested on the floats to keep the half hertz: 22050 / 5512.5 gives 1 / 4, while the integer
  // parts would give 2756 / 11025.
  if (std::fmod(input_rate, output_rate) != 0) {
    const long i = static_cast<long>(input_rate);
    const long o = static_cast<long>(output_rate);
    const long g = std::gcd(i, o);
    l = o / g;
    m = i / g;
  } else {
    m = static_cast<long>(input_rate / output_rate);
  }
  if (l > kMaxFactor || m > kMaxFactor) return false;
  l_ = static_cast<int>(l);
  m_ = static_cast<int>(m);
  filter_.reset(new ResampleFilter(l_, m_));
  return true;
}

int FirAudioResampler::process(int count, const float* input, int, float* output) {
  if (!filter_) return 0;
  return filter_->process(input, count, output);
}

int FirAudioResampler::max_output(int count) const {
  return filter_ ? filter_->max_output(count) : 0;
}

}  // namespace core2
