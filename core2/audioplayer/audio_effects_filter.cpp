/*
 * Applies equaliser, bass and treble sections in place to the 16-bit audio that passes through.
 * apply_settings designs the sections and collects pointers to the active ones in a chain per
 * channel; process pulls a block from the input pin and runs each channel through its chain. The
 * mask tells process whether there is anything to run, and the mutex keeps sections, chains and
 * mask consistent with each other.
 */
#include "audioplayer/audio_effects_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audioplayer/saturate.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

constexpr float kBassFrequency = 90;
constexpr float kTrebleFrequency = 5000;

}  // namespace

AudioEffectsFilter::~AudioEffectsFilter() { close(); }

bool AudioEffectsFilter::init(int channels, int rate, const effect_settings* settings) {
  if (channels <= 0 || rate <= 0) return false;
  {
    // The lock is confined to this block because apply_settings, called below, takes the same
    // mutex.
    mutex_guard lock(mutex_);
    channels_ = channels;
    rate_ = rate;
  }
  add_input_pin(pin_format::pcm(rate, channels));
  add_output_pin(pin_format::pcm(rate, channels));
  if (settings != nullptr) apply_settings(*settings);
  return true;
}

void AudioEffectsFilter::apply_settings(const effect_settings& s) {
  HV_ASSERT(s.bands.empty() || s.bands.size() >= 2);
  mutex_guard lock(mutex_);
  // Before init there is no channel count to design for, so the record is dropped, not stored for
  // later.
  if (channels_ == 0) return;
  const float rate = static_cast<float>(rate_);
  equalizer_.resize(channels_);
  bass_.resize(channels_);
  treble_.resize(channels_);
  for (int c = 0; c < channels_; ++c) {
    // New sections start from silence; existing ones keep their history.
    equalizer_[c].resize(s.bands.size());
    for (std::size_t k = 0; k < s.bands.size(); ++k) {
      equalizer_[c][k].design_peaking(s.bands[k].first, rate, s.bands[k].second, 1);
    }
    bass_[c].design_low_shelf(kBassFrequency, rate, s.bass_level, 1);
    treble_[c].design_high_shelf(kTrebleFrequency, rate, s.treble_level, 1);
  }
  // The resizes above can move the sections in memory, which would leave old chain pointers
  // dangling. The chains are therefore rebuilt after them, under the same lock.
  chains_.assign(channels_, {});
  mask_ = 0;
  settings_ = s;
  if (s.equalizer_enabled) {
    for (std::size_t k = 0; k < s.bands.size(); ++k) {
      // Channel 0 can answer for the others because every channel gets the same design for a band.
      if (!equalizer_[0][k].active()) continue;
      for (int c = 0; c < channels_; ++c) chains_[c].push_back(&equalizer_[c][k]);
      mask_ |= kEqualizer;
    }
  }
  if (s.bass_boost_enabled && bass_[0].active()) {
    for (int c = 0; c < channels_; ++c) chains_[c].push_back(&bass_[c]);
    mask_ |= kBass;
  }
  if (s.treble_boost_enabled && treble_[0].active()) {
    for (int c = 0; c < channels_; ++c) chains_[c].push_back(&treble_[c]);
    mask_ |= kTreble;
  }
}

void AudioEffectsFilter::settings(effect_settings& out) {
  mutex_guard lock(mutex_);
  out = settings_;
}

int AudioEffectsFilter::active_mask() {
  mutex_guard lock(mutex_);
  return mask_;
}

std::size_t AudioEffectsFilter::process(void* buffer, std::size_t bytes) {
  // The read happens before the lock is taken, so a slow source does not hold up a settings
  // change.
  const std::size_t got = input_pin(0)->read(buffer, bytes);
  if (got == 0) return got;
  mutex_guard lock(mutex_);
  if (mask_ == 0) return got;
  // A stereo frame is 4 bytes, so 4096 bytes make 1024 frames.
  const int frames = static_cast<int>(got / (2 * channels_));
  // The samples are 16-bit aligned in every buffer the graph passes.
  run_chains(static_cast<std::int16_t*>(buffer), frames);
  return got;
}

void AudioEffectsFilter::run_chains(std::int16_t* samples, int frames) {
  const int channels = channels_;
  for (int c = 0; c < channels; ++c) {
    biquad* const* chain = chains_[c].data();
    const std::size_t length = chains_[c].size();
    std::int16_t* s = samples + c;
    for (int f = 0; f < frames; ++f, s += channels) {
      // The value stays a double through the whole chain and is rounded once at the end. Limiting
      // it to 65536 either way keeps the conversion to int in range without changing the result:
      // 70000 becomes 65536 and then saturates to 32767.
      double v = *s;
      for (std::size_t k = 0; k < length; ++k) v = chain[k]->process(v);
      *s = saturate16(static_cast<int>(std::lrint(std::max(-65536.0, std::min(65536.0, v)))));
    }
    for (std::size_t k = 0; k < length; ++k) chain[k]->clear_tiny_history();
  }
}

// The designs and settings_ survive, so settings still returns the last record. The chains do not:
// after a close the filter passes audio unchanged until apply_settings runs again, directly or
// through init.
void AudioEffectsFilter::close() {
  remove_pins();
  mutex_guard lock(mutex_);
  mask_ = 0;
  chains_.clear();
  for (auto& channel : equalizer_) {
    for (auto& section : channel) section.clear_history();
  }
  for (auto& section : bass_) section.clear_history();
  for (auto& section : treble_) section.clear_history();
}

}  // namespace core2
