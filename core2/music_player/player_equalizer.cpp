/*
 * Carries the equaliser panel's calls to the renderer and joins them with the settings store. Most
 * methods reach the renderer through the borrowed pointer under the player's lock, while the boost
 * getters and the stored gains touch the settings alone. The boost setters write the setting first
 * and then tell the renderer. apply_saved_settings() goes the other way: it asks the renderer for
 * its band frequencies, looks up the gain stored for each, and hands the whole saved state back in
 * a fixed order.
 */
#include "music_player/player_equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio_renderer/audio_renderer.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"

namespace core2 {

using guard = std::lock_guard<std::mutex>;

bool player_equalizer::has_equalizer() {
  guard hold(_lock);
  // The atomic pointer is loaded twice, for the test and for the call; the lock makes both loads
  // give the same renderer.
  return _renderer && _renderer.load()->has_equalizer();
}

bool player_equalizer::is_enabled() {
  guard hold(_lock);
  return _renderer && _renderer.load()->is_equalizer_enabled();
}

void player_equalizer::set_enabled(bool on) {
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_equalizer_enabled(on);
}

void player_equalizer::preset_names(std::vector<std::string>& names) {
  guard hold(_lock);
  // Cleared before the renderer is tested, so that without one the caller's old entries do not
  // remain.
  names.clear();
  if (_renderer) _renderer.load()->preset_names(names);
}

void player_equalizer::select_preset(int index) {
  guard hold(_lock);
  // A negative index is dropped before the cast, which would turn -1 into the largest std::size_t.
  if (_renderer && index >= 0) _renderer.load()->select_preset(static_cast<std::size_t>(index));
}

void player_equalizer::band_gains(std::map<float, float>& gains) {
  guard hold(_lock);
  gains.clear();
  if (_renderer) _renderer.load()->band_gains(gains);
}

void player_equalizer::set_band_gain(float frequency, float gain_db) {
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_band_gain(frequency, gain_db);
}

float player_equalizer::preamp() {
  guard hold(_lock);
  return _renderer ? _renderer.load()->preamp() : 0;
}

void player_equalizer::set_preamp(float db) {
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_preamp(db);
}

float player_equalizer::bass_level() {
  guard hold(_lock);
  return _renderer ? _renderer.load()->bass_level() : 0;
}

void player_equalizer::set_bass_level(float db) {
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_bass_level(db);
}

float player_equalizer::treble_level() {
  guard hold(_lock);
  return _renderer ? _renderer.load()->treble_level() : 0;
}

void player_equalizer::set_treble_level(float db) {
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_treble_level(db);
}

bool player_equalizer::is_bass_boost_enabled() {
  return settings_store::instance().get_bool(settings_keys::is_bass_boost_enabled);
}

bool player_equalizer::is_treble_boost_enabled() {
  return settings_store::instance().get_bool(settings_keys::is_treble_boost_enabled);
}

void player_equalizer::set_bass_boost_enabled(bool on) {
  // Stored outside the lock and whether or not there is a renderer, so a switch set without one is
  // still there for apply_saved_settings().
  settings_store::instance().set_bool(settings_keys::is_bass_boost_enabled, on, true);
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_bass_boost(on);
}

void player_equalizer::set_treble_boost_enabled(bool on) {
  settings_store::instance().set_bool(settings_keys::is_treble_boost_enabled, on, true);
  guard hold(_lock);
  if (_renderer) _renderer.load()->set_treble_boost(on);
}

void player_equalizer::apply_saved_settings() {
  std::map<float, float> bands;
  // band_gains() takes _lock itself, and std::mutex is not recursive, so this call has to come
  // before the guard below.
  band_gains(bands);
  // The settings are read before the player lock is taken.
  settings_store& settings = settings_store::instance();
  const bool enabled = settings.get_bool(settings_keys::eq_enabled);
  const bool custom = settings.get_bool(settings_keys::eq_preset_enabled);
  const int preset = settings.get_int(settings_keys::eq_preset_index, 7);
  const bool bass = is_bass_boost_enabled();
  const bool treble = is_treble_boost_enabled();
  std::map<float, float> stored;
  for (const auto& band : bands) {
    float gain = 0;
    if (stored_band_gain(band.first, gain)) stored[band.first] = gain;
  }
  guard hold(_lock);
  // The lock was free since band_gains() returned, so the renderer is tested again.
  if (!_renderer) return;
  std::vector<std::string> names;
  _renderer.load()->preset_names(names);
  // With 10 names, a stored index of 9 is selected and 10 is ignored; the sign is tested first
  // because the cast would hide it.
  if (!custom && preset >= 0 && static_cast<std::size_t>(preset) < names.size())
    _renderer.load()->select_preset(static_cast<std::size_t>(preset));
  // The stored gains follow the preset so that they win in their bands.
  for (const auto& band : stored) _renderer.load()->set_band_gain(band.first, band.second);
  _renderer.load()->set_bass_boost(bass);
  _renderer.load()->set_treble_boost(treble);
  _renderer.load()->set_equalizer_enabled(enabled);
}

std::string player_equalizer::band_setting_key(float frequency) {
  char key[64];
  std::snprintf(key, sizeof key, settings_keys::eq_slider_format, frequency);
  return key;
}

bool player_equalizer::stored_band_gain(float frequency, float& gain_db) {
  const std::string text = settings_store::instance().get_string(band_setting_key(frequency));
  if (text.empty()) return false;
  char* end = nullptr;
  const double gain = std::strtod(text.c_str(), &end);
  // strtod leaves end at the start when it finds no number. It also accepts "inf" and "nan", and a
  // NaN would pass through the clamp below, as its comparisons are false.
  if (end == text.c_str() || !std::isfinite(gain)) return false;
  // The panel's range; a stored value beyond it is no gain a user set.
  gain_db = static_cast<float>(std::min(std::max(gain, -kMaxBandGain), kMaxBandGain));
  return true;
}

}  // namespace core2
