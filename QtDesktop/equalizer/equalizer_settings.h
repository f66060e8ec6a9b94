// equalizer_settings: one state of the equaliser panel (switch, preset or
// custom gains, the band gains) and its three ways to and from the rest
// of the program: read from the settings store, written to it, and given
// to the player's equaliser.
//
// Settings (core/settings_keys.h; every write persisted): "eq_enabled",
// "eq_preset_enabled" (true when the gains are custom), "eq_preset_index"
// (7, "Flat", when absent) and one "eq_slider_%.2f" key per band holding
// the gain in "%f" form (0 when absent).
//
// A plain record; the functions run on the GUI thread (the player's
// equaliser takes the player lock itself).
#ifndef HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_SETTINGS_H_
#define HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_SETTINGS_H_

#include <map>

namespace core2 {
class player_equalizer;
}

struct equalizer_settings {
  static constexpr int kFlatPreset = 7;

  bool enabled = false;
  bool custom = false;  // the gains no longer come from a preset
  int presetIndex = kFlatPreset;
  std::map<float, float> gains;  // band frequency (Hz) -> gain (dB)
  int entryOffset = 0;           // entries before the presets in the preset box
};

// The stored state, with a gain for every band the player's equaliser has.
equalizer_settings loadEqualizerSettings(core2::player_equalizer& player);
void saveEqualizerSettings(const equalizer_settings& settings);
// Switch, then the preset (unless custom), then every stored band gain, so
// the stored gains win over the preset's.
void applyEqualizerSettings(core2::player_equalizer& player, const equalizer_settings& settings);

#endif  // HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_SETTINGS_H_
