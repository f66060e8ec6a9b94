// The DSP filters under their two kinds of thread: one pulls audio through
// process while another changes settings, flushes, seeks or reads results,
// as the player thread does during playback. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audioplayer/audio_effects_filter.h"
#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/audio_resample_filter.h"
#include "audioplayer/audio_volume_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"
#include "fingerprinter/testing/recording_fingerprinter.h"

namespace core2 {
namespace {

// Counts samples, not frames, so 44100 * 2 * 4 is four seconds of stereo. The values ramp up in
// steps of 37 and wrap about every 540 samples, staying within 0 to 19999.
std::vector<std::int16_t> tone(std::size_t samples) {
  std::vector<std::int16_t> s(samples);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 37) % 20000);
  return s;
}

// Pulls `filter` to its end on one thread while `control` runs on another
// until the pull is over; answers the bytes pulled.
template <typename Control>
std::size_t pull_while(BaseFilter& filter, Control control) {
  // Polled by the caller while the puller runs, so it has to be atomic. `total` can stay plain:
  // only the puller writes it, and the caller reads it after the join.
  std::atomic<bool> done{false};
  std::size_t total = 0;
  std::thread puller([&] {
    std::vector<std::int16_t> block(2048);
    for (;;) {
      // process counts in bytes: the 2048 samples of the block ask for 4096. A return of 0 is
      // taken as the end of the audio.
      const std::size_t got = filter.process(block.data(), block.size() * 2);
      if (got == 0) break;
      total += got;
    }
    done = true;
  });
  while (!done) control();
  puller.join();
  return total;
}

TEST(FilterThreadsTest, EffectsChangeWhilePlaying) {
  testing::pcm_memory_source source;
  source.init(44100, 2, tone(44100 * 2 * 4));
  std::vector<effect_settings> presets;
  load_equalizer_presets(presets);
  AudioEffectsFilter effects;
  ASSERT_TRUE(effects.init(2, 44100, &presets[0]));
  ASSERT_TRUE(testing::connect(source, effects));
  std::size_t i = 0;
  const std::size_t total = pull_while(effects, [&] {
    effect_settings s = presets[i++ % presets.size()];
    // `i` has already moved on: the first call sees 1 (both effects on), the second 2 (bass off),
    // the third 3 (equalizer off), the sixth 6 (both off), so all four combinations come round.
    s.equalizer_enabled = (i % 3) != 0;
    s.bass_boost_enabled = (i % 2) != 0;
    s.bass_level = 6;
    effects.apply_settings(s);
    effect_settings back;
    effects.settings(back);
  });
  // 352800 samples of two bytes each make 705600: a change of settings must neither drop nor add
  // audio.
  EXPECT_EQ(44100u * 2 * 4 * 2, total);
}

TEST(FilterThreadsTest, VolumeChangesWhilePlaying) {
  testing::pcm_memory_source source;
  source.init(44100, 2, tone(44100 * 2 * 4));
  AudioVolumeFilter volume;
  ASSERT_TRUE(volume.init(2, 44100));
  ASSERT_TRUE(testing::connect(source, volume));
  int gain = 0;
  // The gain runs from 0 to 256 and starts over; the byte count must not depend on it.
  EXPECT_EQ(44100u * 2 * 4 * 2, pull_while(volume, [&] { volume.set_gain(gain++ % 257); }));
}

TEST(FilterThreadsTest, ResamplerFlushesWhilePlaying) {
  testing::pcm_memory_source source;
  source.init(44100, 2, tone(44100 * 2 * 4));
  AudioResampleFilter resampler;
  ASSERT_TRUE(resampler.init(resample_large_kaiser, 44100, 48000, 2));
  ASSERT_TRUE(testing::connect(source, resampler));
  const std::size_t total = pull_while(resampler, [&] {
    resampler.flush();
    std::this_thread::yield();
  });
  // Flushes land at arbitrary points of the pull, so no exact length is expected, only some
  // output.
  EXPECT_GT(total, 0u);
}

TEST(FilterThreadsTest, FingerprinterSeeksWhilePlaying) {
  testing::pcm_memory_source source;
  source.init(44100, 2, tone(44100 * 2 * 4));
  AudioFingerprinterFilter fingerprinter([](FPProcessor* callback) {
    return std::make_unique<testing::recording_fingerprinter>(callback, true, 300, 2000);
  });
  ASSERT_TRUE(fingerprinter.init(true, 44100, 2));
  ASSERT_TRUE(testing::connect(source, fingerprinter));
  int n = 0;
  const std::size_t total = pull_while(fingerprinter, [&] {
    fingerprinter.seek((n++ % 2) == 0 ? 0 : 1000);
    // The result is dropped; the call is there to read while the other thread pulls.
    fingerprinter.fingerprint_bytes();
    std::this_thread::yield();
  });
  EXPECT_EQ(44100u * 2 * 4 * 2, total);
}

}  // namespace
}  // namespace core2
