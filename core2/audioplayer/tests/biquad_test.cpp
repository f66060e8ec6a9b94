/*
 * Checks the filter sections in two ways: by the response they compute from their own design, and
 * by running a sine through them and comparing power in and out. Peaking sections are tested both
 * ways, shelves by computed response only. The rest covers when a section counts as active and
 * what an undesigned one does.
 */
#include "audioplayer/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audioplayer/effect_settings.h"

namespace core2 {
namespace {

constexpr double kRate = 44100;

// Gain in dB of a steady sine at f through the section (after it settles).
double measured_gain_db(biquad& section, double f) {
  // Two seconds are discarded so the start-up transient doesn't count; the one second measured
  // holds whole cycles of any whole-number frequency.
  const int settle = static_cast<int>(kRate * 2);
  const int measure = static_cast<int>(kRate);
  double in_power = 0;
  double out_power = 0;
  for (int n = 0; n < settle + measure; ++n) {
    const double x = 10000 * std::sin(2 * M_PI * f * n / kRate);
    const double y = section.process(x);
    if (n >= settle) {
      in_power += x * x;
      out_power += y * y;
    }
  }
  // Power ratio, hence 10 and not 20; the input amplitude cancels out.
  return 10 * std::log10(out_power / in_power);
}

TEST(BiquadTest, PeakingGainAtEveryBandCentreIsTheDesignGain) {
  std::vector<effect_settings> presets;
  load_equalizer_presets(presets);
  // Only the centre frequencies come from the preset; the gains are the test's own.
  for (const auto& band : presets[0].bands) {
    for (float gain : {6.0f, -9.5f, 12.0f}) {
      biquad section;
      section.design_peaking(band.first, kRate, gain);
      EXPECT_TRUE(section.active());
      EXPECT_NEAR(gain, section.response_db(band.first, kRate), 0.1) << band.first;
      EXPECT_NEAR(gain, measured_gain_db(section, band.first), 0.1) << band.first << " Hz";
    }
  }
}

TEST(BiquadTest, ShelvesReachTheirGainFarFromTheCorner) {
  for (float gain : {6.0f, 13.0f, 18.0f, -12.0f}) {
    biquad bass;
    bass.design_low_shelf(90, kRate, gain);
    EXPECT_NEAR(gain, bass.response_db(10, kRate), 0.1);
    EXPECT_NEAR(0.0, bass.response_db(10000, kRate), 0.1);
    EXPECT_NEAR(gain / 2, bass.response_db(90, kRate), 0.1);  // half the gain at the corner
    biquad treble;
    treble.design_high_shelf(5000, kRate, gain);
    // Looser than the bass check: 20000 Hz is only four times the corner, while 10 Hz is a ninth
    // of it.
    EXPECT_NEAR(gain, treble.response_db(20000, kRate), 0.3);
    EXPECT_NEAR(0.0, treble.response_db(50, kRate), 0.1);
  }
}

struct activity_case {
  float f, fs, gain;
  bool active;
};

TEST(BiquadTest, ActiveOnlyWithAGainBelowHalfTheRate) {
  // The limit is exclusive: at a rate of 22050, 11025 Hz is inactive and 11024 Hz active. A gain
  // of 1e-8 counts as zero.
  const activity_case cases[] = {
      {1000, 44100, 3, true},   {1000, 44100, 0, false},  {1000, 44100, 1e-8f, false},
      {16000, 22050, 3, false}, {16000, 44100, -3, true}, {11025, 22050, 3, false},
      {11024, 22050, 3, true},
  };
  for (const auto& c : cases) {
    biquad section;
    section.design_peaking(c.f, c.fs, c.gain);
    EXPECT_EQ(c.active, section.active()) << c.f << " " << c.fs << " " << c.gain;
  }
}

TEST(BiquadTest, NewSectionIsTheIdentity) {
  biquad section;
  EXPECT_FALSE(section.active());
  // Exact equality, with one section taking all three values in turn, so no earlier sample may
  // leak into a later one.
  for (double x : {1.0, -32768.0, 12345.0}) EXPECT_EQ(x, section.process(x));
}

}  // namespace
}  // namespace core2
