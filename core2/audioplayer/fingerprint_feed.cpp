/*
 * Turns interleaved PCM into overlapping analysis frames, carrying the unfinished tail in
 * _analysis from one feed call to the next, so block sizes do not shift the framing. A nonzero
 * _rate marks a prepared stream; init must succeed before feed does anything.
 */
#include "audioplayer/fingerprint_feed.h"

#include <algorithm>
#include <cstring>

#include "utils/assertion.h"

namespace core2 {

namespace {
constexpr int kFrame = SubbandFingerprinter::kFrameLength;
constexpr int kStep = SubbandFingerprinter::kFrameStep;
}  // namespace

bool fingerprint_feed::init(int rate, int channels) {
  release();
  if (rate <= 0 || channels <= 0) return false;
  // _rate is set only after this succeeds, so a refused rate leaves the 0 from release and feed
  // returns at once.
  if (!_resampler.init(static_cast<float>(rate), kAnalysisRate)) return false;
  _rate = rate;
  _channels = channels;
  _analysis.assign(kAnalysisCapacity, 0.0f);
  _mono.reset(new float[rate]);
  _fill = 0;
  return true;
}

void fingerprint_feed::reset() {
  if (_rate > 0) _resampler.reset();
  _fill = 0;
}

void fingerprint_feed::release() {
  _rate = 0;
  _channels = 0;
  _analysis.clear();
  _analysis.shrink_to_fit();
  _mono.reset();
  _fill = 0;
}

void fingerprint_feed::feed(const std::int16_t* samples, int frames,
                            SubbandFingerprinter& fingerprinter) {
  if (_rate <= 0) return;
  float* mono = _mono.get();
  while (frames > 0) {
    // _mono holds _rate floats, so longer input is split: 100000 frames at 44100 go as 44100,
    // 44100 and 11800.
    const int count = std::min(frames, _rate);
    if (_channels == 1) {
      for (int i = 0; i < count; ++i) mono[i] = samples[i] / 32768.0f;
    } else if (_channels == 2) {
      // The sum is made in int, so two full-scale samples cannot overflow; -32768 twice gives
      // -1.0.
      for (int i = 0; i < count; ++i) mono[i] = (samples[2 * i] + samples[2 * i + 1]) / 65536.0f;
    } else {
      for (int i = 0; i < count; ++i) {
        float sum = 0;
        for (int c = 0; c < _channels; ++c) sum += samples[i * _channels + c] / 32768.0f;
        mono[i] = sum / static_cast<float>(_channels);
      }
    }
    samples += count * _channels;
    frames -= count;

    HV_ASSERT(_fill + _resampler.max_output(count) <= kAnalysisCapacity);
    _fill += _resampler.process(count, mono, 0, _analysis.data() + _fill);
    if (_fill >= kFrame) {
      int offset = 0;
      // With 2200 samples, frames start at 0, 64 and 128; the 2008 from offset 192 are kept.
      for (; _fill - offset >= kFrame; offset += kStep) {
        fingerprinter.process_frame(_analysis.data() + offset);
      }
      // Source and destination may overlap, which memcpy would not allow.
      std::memmove(_analysis.data(), _analysis.data() + offset, (_fill - offset) * sizeof(float));
      _fill -= offset;
    }
  }
}

}  // namespace core2
