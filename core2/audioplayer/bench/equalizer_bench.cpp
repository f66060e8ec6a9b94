// Realtime factor of the effects filter on 60 s of stereo 44.1 kHz noise
// with all ten equaliser bands active (preset "Acoustic") and with the bass
// and treble shelves added, next to the same pull with nothing active (the
// baseline: source and copy only) in the same run. Goal: at least 300x
// realtime with ten bands on one core.
//
//   equalizer_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "audioplayer/audio_effects_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// Best of three: seconds to pull the whole input through the filter in
// blocks of a quarter second.
double pull_seconds(const std::vector<std::int16_t>& pcm, const effect_settings& s) {
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    testing::pcm_memory_source source;
    source.init(kRate, 2, pcm);
    AudioEffectsFilter effects;
    effects.init(2, kRate, &s);
    testing::connect(source, effects);
    std::vector<std::uint8_t> block(kRate / 4 * 4);
    const auto t0 = std::chrono::steady_clock::now();
    while (effects.process(block.data(), static_cast<int>(block.size())) > 0) {
    }
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace
}  // namespace core2

int main() {
  using namespace core2;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> d(-20000, 20000);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(kRate) * kSeconds * 2);
  for (auto& v : pcm) v = static_cast<std::int16_t>(d(rng));

  std::vector<effect_settings> presets;
  load_equalizer_presets(presets);
  effect_settings off = presets[0];
  effect_settings bands = presets[0];
  bands.equalizer_enabled = true;
  effect_settings all = bands;
  all.bass_boost_enabled = all.treble_boost_enabled = true;
  all.bass_level = 6;
  all.treble_level = 3;

  const double base = pull_seconds(pcm, off);
  const double ten = pull_seconds(pcm, bands);
  const double twelve = pull_seconds(pcm, all);
  std::printf("effects filter, stereo 44.1 kHz, %d s of noise\n", kSeconds);
  std::printf("  %-28s %10.1f ms %10.0fx realtime\n", "nothing active (baseline)", base * 1000,
              kSeconds / base);
  std::printf("  %-28s %10.1f ms %10.0fx realtime  (%.1fx the baseline's time)\n",
              "10 equaliser bands", ten * 1000, kSeconds / ten, ten / base);
  std::printf("  %-28s %10.1f ms %10.0fx realtime  (%.1fx the baseline's time)\n",
              "10 bands + bass + treble", twelve * 1000, kSeconds / twelve, twelve / base);
  std::printf("goal: 10 bands at least 300x realtime: %s\n",
              kSeconds / ten >= 300 ? "met" : "MISSED");
  return 0;
}
