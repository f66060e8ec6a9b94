// effect_settings: what the effects filter is asked to do, a plain record
// copied by value. The renderer owns one, edits it and hands copies to the
// graph; the equaliser presets are records of this kind too.
//
// A band list holds no band or at least two. The preamp is carried and
// reported but no filter applies it.
//
// Thread safety: a plain value; each copy belongs to one thread at a time.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_EFFECT_SETTINGS_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_EFFECT_SETTINGS_H_

#include <string>
#include <utility>
#include <vector>

namespace core2 {

struct effect_settings {
  // One equaliser band: (centre frequency in Hz, gain in dB).
  typedef std::pair<float, float> band_t;

  std::string name;  // preset name, for log lines
  std::vector<band_t> bands;
  float preamp = 0;
  bool equalizer_enabled = false;
  float bass_level = 0;  // dB, the low shelf at 90 Hz
  bool bass_boost_enabled = false;
  float treble_level = 0;  // dB, the high shelf at 5000 Hz
  bool treble_boost_enabled = false;
};

// Clears `presets` and appends the 22 ready-made equaliser settings in table
// order ("Acoustic" first), each named, with its ten bands (31.25 Hz to
// 16 kHz) and every other field at its default.
void load_equalizer_presets(std::vector<effect_settings>& presets);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_EFFECT_SETTINGS_H_
