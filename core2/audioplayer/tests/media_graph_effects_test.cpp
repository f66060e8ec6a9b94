/*
 * Checks that a graph passes settings, volume and fingerprint requests on to the real filter of
 * the matching kind. Each test adds an initialised filter, keeps a raw pointer to it, calls the
 * graph and then inspects the filter or the answer. The fingerprint test also connects a memory
 * source and pulls audio through until it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audioplayer/audio_effects_filter.h"
#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/audio_volume_filter.h"
#include "audioplayer/media_graph.h"
#include "audioplayer/testing/pcm_memory_source.h"
#include "fingerprinter/testing/recording_fingerprinter.h"

namespace core2 {
namespace {

TEST(MediaGraphEffectsTest, SettingsGoToTheEffectsFilter) {
  MediaGraph graph(nullptr);
  effect_settings s;
  s.name = "mine";
  s.bass_boost_enabled = true;
  s.bass_level = 6;
  // With no effects filter in the graph, both setting and reading back must report failure.
  EXPECT_FALSE(graph.apply_effect_settings(s));
  effect_settings out;
  EXPECT_FALSE(graph.effect_settings(out));

  auto effects = std::make_unique<AudioEffectsFilter>();
  ASSERT_TRUE(effects->init(2, 44100, nullptr));
  // The graph takes ownership but the object stays where it is, so the raw pointer is valid while
  // the graph keeps the filter.
  AudioEffectsFilter* raw = effects.get();
  graph.add_filter(std::move(effects));
  EXPECT_TRUE(graph.apply_effect_settings(s));
  EXPECT_EQ(AudioEffectsFilter::kBass, raw->active_mask());
  ASSERT_TRUE(graph.effect_settings(out));
  EXPECT_EQ("mine", out.name);
  EXPECT_EQ(6, out.bass_level);
}

TEST(MediaGraphEffectsTest, VolumeReachesTheVolumeFilter) {
  MediaGraph graph(nullptr);
  auto volume = std::make_unique<AudioVolumeFilter>();
  ASSERT_TRUE(volume->init(2, 44100));
  AudioVolumeFilter* raw = volume.get();
  graph.add_filter(std::move(volume));
  graph.set_volume(0.5);
  // Volume maps to a gain out of 256, so 0.5 gives 128, and 1.7 is limited to 1 and gives 256.
  EXPECT_EQ(128, raw->gain());
  graph.set_volume(1.7);
  EXPECT_EQ(256, raw->gain());
}

TEST(MediaGraphEffectsTest, PlaybackFingerprintOnlyWhenComplete) {
  MediaGraph graph(nullptr);
  EXPECT_EQ(nullptr, graph.playback_fingerprint().first);

  auto source = std::make_unique<testing::pcm_memory_source>();
  source->init(11025, 1, std::vector<std::int16_t>(11025 * 2, 1000));
  auto fingerprinter = std::make_unique<AudioFingerprinterFilter>([](FPProcessor* callback) {
    return std::make_unique<testing::recording_fingerprinter>(callback, true, 300, 2000);
  });
  ASSERT_TRUE(fingerprinter->init(true, 11025, 1));
  AudioFingerprinterFilter* raw = fingerprinter.get();
  const int a = graph.add_filter(std::move(source));
  const int b = graph.add_filter(std::move(fingerprinter));
  ASSERT_TRUE(graph.connect(a, 0, b, 0));
  std::vector<std::int16_t> block(4096);
  // Pulling from the last filter draws the source's audio through it; a return of 0 marks the end
  // of the stream.
  while (raw->process(block.data(), block.size() * 2) > 0) {
  }
  // The size is in bytes: one word for the first 2048 resampled samples and 140 for the further
  // steps of 64 make 141 words, or 564 bytes.
  const auto fp = graph.playback_fingerprint();
  ASSERT_NE(nullptr, fp.first);
  // 2 s at 11025 Hz halve to 11010 samples behind the 31-tap filter.
  EXPECT_EQ(((11025 * 2 - 16) / 2 + 1 - 2048) / 64 * 4 + 4, fp.second);
}

}  // namespace
}  // namespace core2
