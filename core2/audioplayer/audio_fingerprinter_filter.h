// AudioFingerprinterFilter: computes the playing song's audio fingerprint on
// the side. It sits right after the source, passes the audio through
// unchanged and feeds a mono copy, resampled to 5512.5 Hz (5512 Hz for rates
// that are not a multiple of it), in frames of 2048 samples every 64 samples
// to a sub-band fingerprinter, whose words an FPCreator collects.
//
// The fingerprint is complete only when collection ran from the start of
// the song to its end: a seek to 0 starts collecting afresh, a seek anywhere
// else ends collection for this play. With the enabled flag off (songs that
// await no fingerprint upload) the filter only passes audio through.
//
// Thread safety: process runs on the read-ahead producer thread; seek,
// flush, close and the fingerprint accessors come from the player thread
// (the renderer reads the fingerprint on the callback thread at the end of
// a song); the filter's mutex serialises them.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_FINGERPRINTER_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_FINGERPRINTER_FILTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/fingerprint_feed.h"
#include "audioplayer/fp_creator.h"
#include "fingerprinter/subband_fingerprinter.h"
#include "utils/mutex.h"

namespace core2 {

class AudioFingerprinterFilter : public BaseFilter {
 public:
  // The analysis rate and the analysis buffer's size in samples.
  static constexpr float kAnalysisRate = fingerprint_feed::kAnalysisRate;
  static constexpr int kAnalysisCapacity = fingerprint_feed::kAnalysisCapacity;
  // The highest input rate init accepts.
  static constexpr int kMaxRate = 1000000;

  // Makes the sub-band fingerprinter over the filter's collector; tests
  // stand a recording one in. By default the real SubbandFingerprinter
  // (reliability masks on, bands from 300 to 2000 Hz).
  typedef std::function<std::unique_ptr<SubbandFingerprinter>(FPProcessor* callback)>
      fingerprinter_factory;

  explicit AudioFingerprinterFilter(const fingerprinter_factory& make = {});
  ~AudioFingerprinterFilter() override;

  // Creates the pins (rate, channels, 16 bits) and prepares a new
  // collection. A rate the resampler cannot convert only turns fingerprinting
  // off. False for a zero channel count or a rate of 0 or above kMaxRate.
  bool init(bool enabled, int rate, int channels) EXCLUDES(mutex_);

  std::size_t process(void* buffer, std::size_t bytes) EXCLUDES(mutex_) override;
  bool seek(std::int64_t milliseconds) EXCLUDES(mutex_) override;
  void flush() EXCLUDES(mutex_) override;
  void close() EXCLUDES(mutex_) override;
  int type_id() const override { return kFilterFingerprinter; }

  // (first word, 4 x words) of a fingerprint collected from the start to
  // the end of the input, else (nullptr, 0). The words stay valid until the
  // next seek, flush, close or init.
  std::pair<const std::uint32_t*, std::size_t> fingerprint() EXCLUDES(mutex_);
  // The same as bytes (4 per word, least significant byte first); empty
  // when there is no complete fingerprint.
  std::vector<std::uint8_t> fingerprint_bytes() EXCLUDES(mutex_);

 private:
  void flush_locked() REQUIRES(mutex_);

  mutex mutex_;
  bool enabled_ GUARDED_BY(mutex_) = false;
  bool from_start_ GUARDED_BY(mutex_) = false;
  bool ended_ GUARDED_BY(mutex_) = false;
  int channels_ GUARDED_BY(mutex_) = 0;
  int rate_ GUARDED_BY(mutex_) = 0;
  FPCreator creator_ GUARDED_BY(mutex_);
  std::unique_ptr<SubbandFingerprinter> fingerprinter_ GUARDED_BY(mutex_);
  fingerprint_feed feed_ GUARDED_BY(mutex_);
  bool initialised_ GUARDED_BY(mutex_) = false;  // init without close
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_FINGERPRINTER_FILTER_H_
