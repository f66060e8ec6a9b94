/*
 * Expands a constant table of named gain rows into effect_settings records. Gains are matched to
 * frequencies by position alone, so kBandFrequencies and each row of kPresets must keep the same
 * order.
 */
#include "audioplayer/effect_settings.h"

namespace core2 {
namespace {

constexpr int kBands = 10;

// Each band is one octave above the last: 31.25 doubled nine times is 16000.
const float kBandFrequencies[kBands] = {31.25f, 62.5f, 125,  250,  500,
                                        1000,   2000,  4000, 8000, 16000};

struct preset_row {
  const char* name;  // null ends the table
  // Gains in dB. A row with fewer than ten values still compiles, and the rest become 0.
  float gains[kBands];
};

// New rows go before the null row: the loop in load_equalizer_presets stops there and would not
// reach them after it.
const preset_row kPresets[] = {
    {"Acoustic", {5, 4.9f, 3.95f, 1.05f, 2.15f, 1.75f, 3.5f, 4.1f, 3.55f, 2.15f}},
    {"Bass Booster", {5.5f, 4.25f, 3.5f, 2.5f, 1.25f, 0, 0, 0, 0, 0}},
    {"Bass Reducer", {-5.5f, -4.25f, -3.5f, -2.5f, -1.25f, 0, 0, 0, 0, 0}},
    {"Classical", {4.75f, 3.75f, 3, 2.5f, -1.5f, -1.5f, 0, 2.25f, 3.25f, 3.75f}},
    {"Dance", {3.57f, 6.55f, 4.99f, 0, 1.92f, 3.65f, 5.15f, 4.54f, 3.59f, 0}},
    {"Deep", {4.95f, 3.55f, 1.75f, 1, 2.85f, 2.5f, 1.45f, -2.15f, -3.55f, -4.6f}},
    {"Electronic", {4.25f, 3.8f, 1.2f, 0, -2.15f, 2.25f, 0.85f, 1.25f, 3.95f, 4.8f}},
    {"Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Hip-Hop", {5, 4.25f, 1.5f, 3, -1, -1, 1.5f, -0.5f, 2, 3}},
    {"Jazz", {4, 3, 1.5f, 2.25f, -1.5f, -1.5f, 0, 1.5f, 3, 3.75f}},
    {"Latin", {4.5f, 3, 0, 0, -1.5f, -1.5f, -1.5f, 0, 3, 4.5f}},
    {"Loudness", {6, 4, 0, 0, -2, 0, -1, -5, 5, 1}},
    {"Lounge", {-3, -1.5f, -0.5f, 1.5f, 4, 2.5f, 0, -1.5f, 2, 1}},
    {"Piano", {3, 2, 0, 2.5f, 3, 1.5f, 3.5f, 4.5f, 3, 3.5f}},
    {"Pop", {-1.5f, -1, 0, 2, 4, 4, 2, 0, -1, -1.5f}},
    {"R&B", {2.62f, 6.92f, 5.65f, 1.33f, -2.19f, -1.5f, 2.32f, 2.65f, 3, 3.75f}},
    {"Rock", {5, 4, 3, 1.5f, -0.5f, -1, 0.5f, 2.5f, 3.5f, 4.5f}},
    {"Small Speakers", {5.5f, 4.25f, 3.5f, 2.5f, 1.25f, 0, -1.25f, -2.5f, -3.5f, -4.25f}},
    {"Spoken Word", {-3.46f, -0.47f, 0, 0.69f, 3.46f, 4.61f, 4.84f, 4.28f, 2.54f, 0}},
    {"Treble Booster", {0, 0, 0, 0, 0, 1.25f, 2.5f, 3.5f, 4.25f, 5.5f}},
    {"Treble Reducer", {0, 0, 0, 0, 0, -1.25f, -2.5f, -3.5f, -4.25f, -5.5f}},
    {"Vocal Booster", {-1.5f, -3, -3, 1.5f, 3.75f, 3.75f, 3, 1.5f, 0, -1.5f}},
    {nullptr, {}},
};

}  // namespace

void load_equalizer_presets(std::vector<effect_settings>& presets) {
  presets.clear();
  for (const preset_row* row = kPresets; row->name != nullptr; ++row) {
    // A new record for each row, so its band list starts empty. Its equalizer_enabled stays false:
    // a preset does not turn the equaliser on by itself.
    effect_settings s;
    s.name = row->name;
    // For "Bass Booster", k = 0 adds (31.25, 5.5) and k = 9 adds (16000, 0).
    for (int k = 0; k < kBands; ++k) s.bands.emplace_back(kBandFrequencies[k], row->gains[k]);
    presets.push_back(s);
  }
}

}  // namespace core2
