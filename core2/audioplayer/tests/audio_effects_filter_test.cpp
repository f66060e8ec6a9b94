/*
 * Checks the effects filter by pulling known 16-bit signals out of a memory source through it and
 * comparing what comes out with the input, with a designed shelf's response or with exact silence.
 * A fixture initialises the source, then the filter, then joins their pins; after that each pull
 * continues where the last one stopped, so filter history carries across blocks. Noise serves
 * where outputs must match bit for bit or leave a tail, and sine tones serve where a gain or a
 * mean is measured. Gains are measured only after the filters have had a second or more to settle.
 */
#include "audioplayer/audio_effects_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

// The generator starts from a fixed seed, so two calls with the same arguments give the same
// samples and a failure can be repeated. With an amplitude of 32768 the draw +32768 does not fit
// 16 bits and becomes -32768, which is still a full-scale value.
std::vector<std::int16_t> noise(std::size_t samples, int amplitude, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<std::int16_t> s(samples);
  for (auto& v : s) v = static_cast<std::int16_t>(d(rng));
  return s;
}

// A source and the effects filter over it, pulled in blocks of 4096 bytes.
struct effects_fixture {
  testing::pcm_memory_source source;
  AudioEffectsFilter effects;

  effects_fixture(int channels, int rate, std::vector<std::int16_t> pcm, const effect_settings* s) {
    // The source makes its output pin in init, so it must be initialised before connect. A null
    // `s` leaves the filter without settings until a test applies some.
    source.init(rate, channels, std::move(pcm));
    EXPECT_TRUE(effects.init(channels, rate, s));
    EXPECT_TRUE(testing::connect(source, effects));
  }

  std::vector<std::int16_t> pull(std::size_t samples) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> block(2048);
    while (out.size() < samples) {
      // The last block is cut to what is still missing, so the result never holds more than
      // `samples`: for 5000 samples the reads ask for 4096, 4096 and 1808 bytes.
      const int want = static_cast<int>(std::min<std::size_t>(4096, (samples - out.size()) * 2));
      const int got = effects.process(reinterpret_cast<std::uint8_t*>(block.data()), want);
      // An early end gives a short result rather than a failure, which is why several tests
      // compare the sizes before they index into it.
      if (got <= 0) break;
      out.insert(out.end(), block.begin(), block.begin() + got / 2);
    }
    return out;
  }
};

effect_settings preset(const char* name) {
  std::vector<effect_settings> presets;
  load_equalizer_presets(presets);
  for (const auto& p : presets) {
    if (p.name == name) return p;
  }
  // An unknown name fails the test but does not stop it; the caller goes on with default settings.
  ADD_FAILURE() << name;
  return {};
}

TEST(AudioEffectsFilterTest, FlatWithTheEqualiserOnIsBitExact) {
  effect_settings flat = preset("Flat");
  flat.equalizer_enabled = true;
  flat.bass_boost_enabled = true;  // at level 0: inactive as well
  // Full-scale noise would show any rounding, scaling or clipping in a path that should not touch
  // the samples.
  const std::vector<std::int16_t> pcm = noise(44100 * 2, 32768);
  effects_fixture f(2, 44100, pcm, &flat);
  EXPECT_EQ(0, f.effects.active_mask());
  EXPECT_EQ(pcm, f.pull(pcm.size()));
}

TEST(AudioEffectsFilterTest, ChainsOnlyWhatWorksAtTheRate) {
  effect_settings only_top = preset("Flat");
  only_top.bands.back().second = 6;  // the 16 kHz band
  only_top.equalizer_enabled = true;
  struct mask_case {
    int rate;
    bool eq, bass, treble;
    float bass_level, treble_level;
    int mask;
  };
  // The expected mask adds 1 for the equaliser, 2 for bass and 4 for treble. In the fourth row
  // treble is switched on at level 0, so only 1 + 2 = 3 remains; at 8000 Hz both the 16 kHz band
  // and the treble shelf lie above 4 kHz, which leaves bass alone.
  const mask_case cases[] = {
      {22050, true, false, false, 0, 0, 0},  // 16 kHz is above half the rate
      {44100, true, false, false, 0, 0, 1},
      {44100, false, true, true, 6, 3, 6},
      {44100, true, true, true, 6, 0, 3},
      {8000, true, true, true, 6, 6, 2},  // 5 kHz treble above half of 8 kHz
  };
  for (const auto& c : cases) {
    effect_settings s = only_top;
    s.equalizer_enabled = c.eq;
    s.bass_boost_enabled = c.bass;
    s.treble_boost_enabled = c.treble;
    s.bass_level = c.bass_level;
    s.treble_level = c.treble_level;
    AudioEffectsFilter effects;
    ASSERT_TRUE(effects.init(2, c.rate, &s));
    EXPECT_EQ(c.mask, effects.active_mask()) << c.rate;
    effect_settings back;
    effects.settings(back);
    // The settings read back must be those given, even where the rate kept a band or shelf out of
    // the chain.
    EXPECT_EQ(s.bands, back.bands);
    EXPECT_EQ(s.bass_level, back.bass_level);
  }
}

// Compares the energy of both signals from sample `from` to the end, so the start-up transient can
// be left out. Twice the amplitude is four times the energy, about 6.02 dB. `out` must be at least
// as long as `in`, and `in` must not be silent over that stretch.
double gain_db(const std::vector<std::int16_t>& in, const std::vector<std::int16_t>& out,
               std::size_t from) {
  double pi = 0, po = 0;
  for (std::size_t i = from; i < in.size(); ++i) {
    pi += static_cast<double>(in[i]) * in[i];
    po += static_cast<double>(out[i]) * out[i];
  }
  return 10 * std::log10(po / pi);
}

TEST(AudioEffectsFilterTest, GainAtEachBandCentreIsTheDesignGain) {
  const effect_settings flat = preset("Flat");
  for (std::size_t band = 0; band < flat.bands.size(); ++band) {
    for (float gain : {5.5f, -4.25f}) {
      effect_settings s = flat;
      s.equalizer_enabled = true;
      s.bands[band].second = gain;
      const int rate = 44100;
      const double f = s.bands[band].first;
      std::vector<std::int16_t> pcm(rate * 3);
      for (std::size_t n = 0; n < pcm.size(); ++n) {
        // The amplitude leaves headroom: +5.5 dB is a factor of about 1.88, so the peak reaches
        // about 15070 and clipping cannot distort the measured gain.
        pcm[n] = static_cast<std::int16_t>(std::lrint(8000 * std::sin(2 * M_PI * f * n / rate)));
      }
      effects_fixture fx(1, rate, pcm, &s);
      const std::vector<std::int16_t> out = fx.pull(pcm.size());
      ASSERT_EQ(pcm.size(), out.size());
      // Only the third second is measured, when the filter's start-up ringing has had two seconds
      // to fade.
      EXPECT_NEAR(gain, gain_db(pcm, out, 2 * rate), 0.1) << f << " Hz";
    }
  }
}

TEST(AudioEffectsFilterTest, SilenceAfterMusicIsExactSilenceWithinASecond) {
  effect_settings s = preset("Loudness");
  s.equalizer_enabled = true;
  s.bass_boost_enabled = true;
  s.bass_level = 12;
  s.treble_boost_enabled = true;
  s.treble_level = -6;
  for (int rate : {44100, 48000}) {
    std::vector<std::int16_t> pcm = noise(rate * 2 * 2, 20000);
    pcm.resize(pcm.size() + rate * 2 * 3, 0);  // then 3 s of silence
    effects_fixture f(2, rate, pcm, &s);
    const std::vector<std::int16_t> out = f.pull(pcm.size());
    ASSERT_EQ(pcm.size(), out.size());
    // The noise ends at 2 s and this index is 3 s into the stereo stream, so the filters get one
    // second to fall to zero. Recursive filters that round their state can otherwise keep
    // repeating small values for ever.
    for (std::size_t i = static_cast<std::size_t>(rate) * 2 * 3; i < out.size(); ++i) {
      ASSERT_EQ(0, out[i]) << "sample " << i << " at " << rate;
    }
  }
}

TEST(AudioEffectsFilterTest, KeepsNoDcOffset) {
  // A tone of whole cycles has no mean; neither may the equalised tone
  // (rounding, not truncation, and no offset built up in the feedback).
  effect_settings s = preset("Rock");
  s.equalizer_enabled = true;
  s.bass_boost_enabled = true;
  s.bass_level = 9;
  for (double f : {100.0, 1000.0}) {
    std::vector<std::int16_t> pcm(44100 * 3);
    for (std::size_t n = 0; n < pcm.size(); ++n) {
      pcm[n] = static_cast<std::int16_t>(std::lrint(3000 * std::sin(2 * M_PI * f * n / 44100)));
    }
    effects_fixture fx(1, 44100, pcm, &s);
    const std::vector<std::int16_t> out = fx.pull(pcm.size());
    double sum = 0;
    // The two seconds left after the first hold 200 or 2000 whole cycles, so the tone itself adds
    // nothing to the sum. Always rounding down would shift the mean by about half a step, ten
    // times the 0.05 allowed.
    for (std::size_t i = 44100; i < out.size(); ++i) sum += out[i];
    EXPECT_NEAR(0.0, sum / (out.size() - 44100), 0.05) << f << " Hz";
  }
}

TEST(AudioEffectsFilterTest, HighShelfGainsDoNotWrap) {
  effect_settings s;
  s.bass_boost_enabled = true;
  s.bass_level = 18;
  std::vector<std::int16_t> pcm(44100 * 2);
  for (std::size_t n = 0; n < pcm.size(); ++n) {
    // 18 dB is a factor of about 7.94, so this tone peaks below 12000 and the gain can be measured
    // without clipping.
    pcm[n] = static_cast<std::int16_t>(std::lrint(1500 * std::sin(2 * M_PI * 40.0 * n / 44100)));
  }
  effects_fixture f(1, 44100, pcm, &s);
  EXPECT_EQ(AudioEffectsFilter::kBass, f.effects.active_mask());
  const std::vector<std::int16_t> out = f.pull(pcm.size());
  biquad design;
  design.design_low_shelf(90, 44100, 18);
  EXPECT_NEAR(design.response_db(40, 44100), gain_db(pcm, out, 44100), 0.1);
  // A louder input clips at full scale, never flips sign.
  effects_fixture loud(1, 44100, std::vector<std::int16_t>(44100, 20000), &s);
  const std::vector<std::int16_t> clipped = loud.pull(44100);
  // The input is a constant 20000, which the shelf would raise to about 159000. A negative sample
  // would mean that the value wrapped instead of stopping at 32767.
  for (std::size_t i = 0; i < clipped.size(); ++i) ASSERT_GE(clipped[i], 0) << i;
  EXPECT_EQ(32767, clipped.back());
}

TEST(AudioEffectsFilterTest, ReapplyingKeepsTheHistory) {
  effect_settings s = preset("Dance");
  s.equalizer_enabled = true;
  s.bass_boost_enabled = true;
  s.bass_level = 4;
  const std::vector<std::int16_t> pcm = noise(44100 * 2, 15000, 9);
  effects_fixture once(2, 44100, pcm, &s);
  const std::vector<std::int16_t> expected = once.pull(pcm.size());
  effects_fixture twice(2, 44100, pcm, &s);
  std::vector<std::int16_t> out = twice.pull(pcm.size() / 2);
  // The same settings are applied again halfway through the song. If that cleared the filter
  // state, the samples after the join would differ from those of the uninterrupted run.
  twice.effects.apply_settings(s);
  const std::vector<std::int16_t> rest = twice.pull(pcm.size() / 2);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(expected, out);
}

TEST(AudioEffectsFilterTest, ChangingTheBassLevelRedesignsTheShelf) {
  effect_settings s;
  s.bass_boost_enabled = true;
  std::vector<std::int16_t> pcm(44100 * 2);
  for (std::size_t n = 0; n < pcm.size(); ++n) {
    pcm[n] = static_cast<std::int16_t>(std::lrint(1000 * std::sin(2 * M_PI * 30.0 * n / 44100)));
  }
  double previous = -100;
  for (float level : {3.0f, 6.0f, 12.0f}) {
    s.bass_level = level;
    // The filter starts without settings, so the shelf measured here can come only from
    // apply_settings.
    effects_fixture f(1, 44100, pcm, nullptr);
    f.effects.apply_settings(s);
    const double g = gain_db(pcm, f.pull(pcm.size()), 44100);
    biquad design;
    design.design_low_shelf(90, 44100, level);
    EXPECT_NEAR(design.response_db(30, 44100), g, 0.1) << level;
    // Each level must be clearly louder than the one before; the starting value of -100 lets the
    // first one pass.
    EXPECT_GT(g, previous + 2);
    previous = g;
  }
}

TEST(AudioEffectsFilterTest, CloseClearsTheHistoryForTheNextSong) {
  effect_settings s = preset("Bass Booster");
  s.equalizer_enabled = true;
  effects_fixture f(1, 44100, noise(44100, 30000), &s);
  f.pull(44100);
  // The next song: the same filter re-initialised, starting with silence.
  f.effects.close();
  // Closing removes the source's old pin before init adds a new one, so connect, which takes pin
  // 0, joins the new pin.
  f.source.close();
  f.source.init(44100, 1, std::vector<std::int16_t>(4410, 0));
  ASSERT_TRUE(f.effects.init(1, 44100, &s));
  ASSERT_TRUE(testing::connect(f.source, f.effects));
  // The input is all zeros, so anything else here would be the tail of the noise played before.
  for (std::int16_t v : f.pull(4410)) ASSERT_EQ(0, v);
}

TEST(AudioEffectsFilterTest, NothingHappensBeforeInit) {
  AudioEffectsFilter effects;
  effect_settings s = preset("Rock");
  s.equalizer_enabled = true;
  effects.apply_settings(s);
  EXPECT_EQ(0, effects.active_mask());
  effect_settings back;
  effects.settings(back);
  // Settings applied before init are not kept, so the bands read back are empty.
  EXPECT_TRUE(back.bands.empty());
}

}  // namespace
}  // namespace core2
