/*
 * Pins the built-in equalizer presets: their number and order, the shared band frequencies, the
 * neutral switches and preamp, and a few sampled gains.
 */
#include "audioplayer/effect_settings.h"

#include <gtest/gtest.h>

namespace core2 {
namespace {

TEST(EffectSettingsTest, TwentyTwoPresetsOfTenBands) {
  // Starts with three entries to show that loading replaces the contents instead of appending,
  // which would give 25.
  std::vector<effect_settings> presets(3);
  load_equalizer_presets(presets);
  ASSERT_EQ(22u, presets.size());
  EXPECT_EQ("Acoustic", presets.front().name);
  EXPECT_EQ("Flat", presets[7].name);
  EXPECT_EQ("R&B", presets[15].name);
  EXPECT_EQ("Vocal Booster", presets.back().name);
  const float frequencies[] = {31.25f, 62.5f, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  for (const auto& p : presets) {
    ASSERT_EQ(10u, p.bands.size()) << p.name;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(frequencies[k], p.bands[k].first);
    EXPECT_FALSE(p.equalizer_enabled);
    EXPECT_FALSE(p.bass_boost_enabled);
    EXPECT_FALSE(p.treble_boost_enabled);
    EXPECT_EQ(0, p.preamp);
  }
  // The f suffix matters: 4.9 as a double differs from the stored float.
  EXPECT_EQ(4.9f, presets[0].bands[1].second);
  EXPECT_EQ(-3.46f, presets[18].bands[0].second);  // "Spoken Word"
  for (const auto& band : presets[7].bands) EXPECT_EQ(0, band.second);
}

}  // namespace
}  // namespace core2
