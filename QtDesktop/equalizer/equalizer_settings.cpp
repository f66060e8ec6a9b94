/*
 * Moves the panel's state between the settings store, a plain record and the player. Loading asks
 * the player which bands exist but takes their values from the store, so a band without a usable
 * stored gain still gets an entry, at 0. Saving and applying walk that same map.
 */
#include "equalizer_settings.h"

#include <cstdio>
#include <string>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_player/player_equalizer.h"

namespace keys = core2::settings_keys;

equalizer_settings loadEqualizerSettings(core2::player_equalizer& player) {
  core2::settings_store& store = core2::settings_store::instance();
  equalizer_settings settings;
  settings.enabled = store.get_bool(keys::eq_enabled);
  settings.custom = store.get_bool(keys::eq_preset_enabled);
  settings.presetIndex = store.get_int(keys::eq_preset_index, equalizer_settings::kFlatPreset);
  // The box entry is the preset index plus this offset: with "Custom" in front, preset 3 is entry
  // 4.
  settings.entryOffset = settings.custom ? 1 : 0;
  std::map<float, float> bands;
  player.band_gains(bands);
  for (const auto& band : bands) {
    float gain = 0;
    if (!core2::player_equalizer::stored_band_gain(band.first, gain)) gain = 0;
    settings.gains[band.first] = gain;
  }
  return settings;
}

void saveEqualizerSettings(const equalizer_settings& settings) {
  core2::settings_store& store = core2::settings_store::instance();
  store.set_bool(keys::eq_enabled, settings.enabled, true);
  store.set_bool(keys::eq_preset_enabled, settings.custom, true);
  store.set_int(keys::eq_preset_index, settings.presetIndex, true);
  for (const auto& band : settings.gains) {
    char text[64];
    // Six decimals: 3.5 is stored as "3.500000". Even the largest float with its sign takes 47
    // characters, so 64 bytes hold it.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(band.second));
    store.set_string(core2::player_equalizer::band_setting_key(band.first), text, true);
  }
}

void applyEqualizerSettings(core2::player_equalizer& player, const equalizer_settings& settings) {
  player.set_enabled(settings.enabled);
  if (!settings.custom) player.select_preset(settings.presetIndex);
  for (const auto& band : settings.gains) player.set_band_gain(band.first, band.second);
}
