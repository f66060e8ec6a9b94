// AudioEffectsFilter: the ten-band equaliser, the bass boost (low shelf at
// 90 Hz) and the treble boost (high shelf at 5000 Hz) of the playback
// chain, as second-order sections in double precision (biquad.h), one set
// per channel.
//
// Each channel has a chain of its active sections in order: the equaliser
// bands in band order (when the equaliser is on), then bass, then treble
// (each when its boost is on). A section is active when its gain is not 0
// and its frequency is below half the rate (at 22050 Hz the 16 kHz band is
// skipped). With nothing active the filter passes the bytes untouched, so
// "Flat" with the equaliser on is bit-exact. Samples leave the chain
// rounded to the nearest integer and clipped to 16 bits.
//
// Re-applying settings keeps every existing section's history, so a change
// while playing does not click; close() clears all histories so a reused
// filter starts the next song from silence.
//
// Thread safety: process runs on the audio callback thread; apply_settings,
// settings and close come from the player or GUI thread. The filter's
// mutex makes a settings change take effect between two process calls.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_EFFECTS_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_EFFECTS_FILTER_H_

#include <cstdint>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/biquad.h"
#include "audioplayer/effect_settings.h"
#include "utils/mutex.h"

namespace core2 {

class AudioEffectsFilter : public BaseFilter {
 public:
  // Bits of active_mask().
  static constexpr int kEqualizer = 1;
  static constexpr int kBass = 2;
  static constexpr int kTreble = 4;

  AudioEffectsFilter() = default;
  ~AudioEffectsFilter() override;

  // Creates the pins and applies `settings` when given.
  bool init(int channels, int rate, const effect_settings* settings) EXCLUDES(mutex_);
  // Designs the sections for `s` and rebuilds the chains; nothing before
  // init.
  void apply_settings(const effect_settings& s) EXCLUDES(mutex_);
  // The last applied record.
  void settings(effect_settings& out) EXCLUDES(mutex_);
  int active_mask() EXCLUDES(mutex_);

  std::size_t process(void* buffer, std::size_t bytes) EXCLUDES(mutex_) override;
  void close() EXCLUDES(mutex_) override;
  int type_id() const override { return kFilterEffects; }

 private:
  void run_chains(std::int16_t* samples, int frames) REQUIRES(mutex_);

  mutex mutex_;
  int channels_ GUARDED_BY(mutex_) = 0;
  int rate_ GUARDED_BY(mutex_) = 0;
  effect_settings settings_ GUARDED_BY(mutex_);
  std::vector<std::vector<biquad>> equalizer_ GUARDED_BY(mutex_);  // [channel][band]
  std::vector<biquad> bass_ GUARDED_BY(mutex_);                    // [channel]
  std::vector<biquad> treble_ GUARDED_BY(mutex_);                  // [channel]
  std::vector<std::vector<biquad*>> chains_
      GUARDED_BY(mutex_);  // [channel], active sections in order
  int mask_ GUARDED_BY(mutex_) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_EFFECTS_FILTER_H_
