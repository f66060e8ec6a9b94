/*
 * Passes audio through while feeding it to a fingerprinter whose words gather in creator_. Two
 * flags decide whether the result counts: from_start_ says that collection began at the song's
 * start, and ended_ that the input ran dry. init must be paired with close before the next init,
 * and the mutex guards the state shared by the audio path and the accessors.
 */
#include "audioplayer/audio_fingerprinter_filter.h"

#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {

AudioFingerprinterFilter::AudioFingerprinterFilter(const fingerprinter_factory& make) {
  if (make) {
    // The fingerprinter is given the collector's address. creator_ is declared before
    // fingerprinter_, so it is built earlier and destroyed later.
    fingerprinter_ = make(&creator_);
  } else {
    fingerprinter_.reset(new SubbandFingerprinter(&creator_, true, 300, 2000));
  }
}

AudioFingerprinterFilter::~AudioFingerprinterFilter() { close(); }

bool AudioFingerprinterFilter::init(bool enabled, int rate, int channels) {
  if (rate <= 0 || rate > kMaxRate || channels <= 0) return false;
  mutex_guard lock(mutex_);
  HV_ASSERT(!initialised_);
  initialised_ = true;
  enabled_ = enabled;
  from_start_ = true;
  ended_ = false;
  channels_ = channels;
  rate_ = rate;
  add_input_pin(pin_format::pcm(rate, channels));
  add_output_pin(pin_format::pcm(rate, channels));
  if (!feed_.init(rate, channels)) {
    write_error_log("AudioFingerprinterFilter::init: no fingerprint at %d Hz", rate);
    // Playback matters more than the fingerprint here: the pins stay and init still succeeds.
    enabled_ = false;
  }
  creator_.clear();
  fingerprinter_->reset();
  return true;
}

std::size_t AudioFingerprinterFilter::process(void* buffer, std::size_t bytes) {
  const std::size_t got = input_pin(0)->read(buffer, bytes);
  mutex_guard lock(mutex_);
  if (got == 0) {
    ended_ = true;
    return 0;
  }
  if (enabled_ && from_start_) {
    // The feed counts frames, not bytes: 4096 bytes of stereo are 1024 frames.
    feed_.feed(static_cast<const std::int16_t*>(buffer), static_cast<int>(got / 2 / channels_),
               *fingerprinter_);
  }
  return got;
}

bool AudioFingerprinterFilter::seek(std::int64_t milliseconds) {
  mutex_guard lock(mutex_);
  flush_locked();
  // A plain flush leaves this flag alone, whereas a seek sets it either way, so returning to 0
  // makes a later fingerprint possible again.
  from_start_ = milliseconds == 0;
  return true;
}

void AudioFingerprinterFilter::flush() {
  mutex_guard lock(mutex_);
  flush_locked();
}

void AudioFingerprinterFilter::flush_locked() {
  creator_.clear();
  fingerprinter_->reset();
  feed_.reset();
  // An end reached before the flush must not vouch for words collected after it.
  ended_ = false;
}

void AudioFingerprinterFilter::close() {
  remove_pins();
  mutex_guard lock(mutex_);
  creator_.clear();
  fingerprinter_->reset();
  enabled_ = false;
  feed_.release();
  initialised_ = false;
}

std::pair<const std::uint32_t*, std::size_t> AudioFingerprinterFilter::fingerprint() {
  mutex_guard lock(mutex_);
  if (!from_start_ || !ended_) return {nullptr, 0};
  return {creator_.words().data(), creator_.words().size() * 4};
}

std::vector<std::uint8_t> AudioFingerprinterFilter::fingerprint_bytes() {
  mutex_guard lock(mutex_);
  std::vector<std::uint8_t> bytes;
  if (!from_start_ || !ended_) return bytes;
  bytes.reserve(creator_.words().size() * 4);
  for (std::uint32_t w : creator_.words()) {
    // The word 0x11223344 is stored as 44 33 22 11 on any machine. The result is a copy, so it
    // outlives a later flush or close.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  return bytes;
}

}  // namespace core2
