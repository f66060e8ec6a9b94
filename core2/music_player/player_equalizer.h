// core2::player_equalizer: the equaliser and tone controls of whatever
// renderer the player uses now, for the equaliser panel. Each call takes
// the player lock and forwards to the current renderer; without one,
// getters answer 0, false or an empty list and setters do nothing. The
// bass and treble boost switches are settings ("is_bass_boost_enabled",
// "is_treble_boost_enabled") that are also passed to the renderer.
//
// Threads: any thread (the GUI's); the player lock keeps the renderer from
// being replaced during a call.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_EQUALIZER_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_EQUALIZER_H_

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace core2 {

class audio_renderer;

class player_equalizer {
 public:
  // `lock` guards `renderer`; both belong to the player and outlive this.
  player_equalizer(std::mutex& lock, const std::atomic<audio_renderer*>& renderer)
      : _lock(lock), _renderer(renderer) {}

  bool has_equalizer();
  bool is_enabled();
  void set_enabled(bool on);
  void preset_names(std::vector<std::string>& names);
  void select_preset(int index);
  // Gain in dB by band frequency in Hz.
  void band_gains(std::map<float, float>& gains);
  void set_band_gain(float frequency, float gain_db);
  float preamp();
  void set_preamp(float db);
  float bass_level();
  void set_bass_level(float db);
  float treble_level();
  void set_treble_level(float db);
  static bool is_bass_boost_enabled();
  static bool is_treble_boost_enabled();
  void set_bass_boost_enabled(bool on);
  void set_treble_boost_enabled(bool on);

  // Gives the current renderer what the settings saved: the equaliser
  // switch ("eq_enabled"), its preset ("eq_preset_index", 7 when absent;
  // not when "eq_preset_enabled" marks custom gains), the stored band gains
  // ("eq_slider_%.2f" of the band frequency; absent keys keep the preset's
  // gain) and the bass and treble boost switches. The player calls it when
  // it takes its renderer at start.
  void apply_saved_settings();

  // Band gains the equaliser panel sets lie within +-kMaxBandGain dB.
  static constexpr double kMaxBandGain = 12.0;

  // The settings key of a band ("eq_slider_%.2f" of its frequency).
  static std::string band_setting_key(float frequency);
  // The gain stored under the band's key: false (and `gain_db` untouched)
  // when the key is absent, empty or holds no finite number; a stored gain
  // beyond the panel's range is brought into it.
  static bool stored_band_gain(float frequency, float& gain_db);

 private:
  std::mutex& _lock;
  const std::atomic<audio_renderer*>& _renderer;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_EQUALIZER_H_
