// fingerprint_feed: the path from 16-bit PCM to the sub-band fingerprinter
// that the playback fingerprinter filter and the fingerprint renderer
// share: frames are mixed to mono floats (1 channel: s / 32768; 2: (l + r)
// / 65536; more: the mean of s / 32768), resampled to 5512.5 Hz (5512 Hz
// for rates that are not a multiple of it) and handed to the fingerprinter
// in frames of 2048 samples, one every 64 samples across the whole stream;
// samples that never fill a frame are dropped.
//
// Threads: none; it belongs to one filter, used under that filter's lock.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FINGERPRINT_FEED_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FINGERPRINT_FEED_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "audioplayer/audio_resampler.h"
#include "fingerprinter/subband_fingerprinter.h"

namespace core2 {

class fingerprint_feed {
 public:
  // The analysis rate, and the room for one second of resampled audio plus
  // the carried rest of a frame.
  static constexpr float kAnalysisRate = 5512.5f;
  static constexpr int kAnalysisCapacity = 11027;

  // Prepares a stream of `channels` at `rate`; false when the resampler
  // cannot convert the rate (nothing is fed then).
  bool init(int rate, int channels);
  // Starts a new stream: nothing carried over, the resampler reset.
  void reset();
  // Mixes, resamples and frames `frames` frames of interleaved samples.
  void feed(const std::int16_t* samples, int frames, SubbandFingerprinter& fingerprinter);
  // Drops the buffers.
  void release();

 private:
  int _rate = 0;
  int _channels = 0;
  FirAudioResampler _resampler;
  std::vector<float> _analysis;
  std::unique_ptr<float[]> _mono;  // one second of mono input
  int _fill = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FINGERPRINT_FEED_H_
