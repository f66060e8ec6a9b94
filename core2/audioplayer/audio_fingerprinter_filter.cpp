#include "audioplayer/audio_fingerprinter_filter.h"

#include <algorithm>
#include <cstring>

#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr int kFrame = SubbandFingerprinter::kFrameLength;
constexpr int kStep = SubbandFingerprinter::kFrameStep;

}  // namespace

AudioFingerprinterFilter::AudioFingerprinterFilter(const fingerprinter_factory& make)
    : analysis_(kAnalysisCapacity, 0.0f) {
  if (make) {
    fingerprinter_ = make(&creator_);
  } else {
    fingerprinter_.reset(new SubbandFingerprinter(&creator_, true, 300, 2000));
  }
}

AudioFingerprinterFilter::~AudioFingerprinterFilter() { close(); }

bool AudioFingerprinterFilter::init(bool enabled, int rate, int channels) {
  if (rate <= 0 || rate > kMaxRate || channels <= 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  HV_ASSERT(!float_pcm_);
  enabled_ = enabled;
  from_start_ = true;
  ended_ = false;
  channels_ = channels;
  rate_ = rate;
  add_input_pin(pin_format::pcm(rate, channels));
  add_output_pin(pin_format::pcm(rate, channels));
  if (!resampler_.init(static_cast<float>(rate), kAnalysisRate)) {
    write_error_log("AudioFingerprinterFilter::init: no fingerprint at %d Hz", rate);
    enabled_ = false;
  }
  creator_.clear();
  fingerprinter_->reset();
  fill_ = 0;
  float_pcm_.reset(new float[rate]);
  return true;
}

std::size_t AudioFingerprinterFilter::process(void* buffer, std::size_t bytes) {
  const std::size_t got = input_pin(0)->read(buffer, bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  if (got == 0) {
    ended_ = true;
    return 0;
  }
  if (enabled_ && from_start_) {
    analyse(static_cast<const std::int16_t*>(buffer), static_cast<int>(got / 2 / channels_));
  }
  return got;
}

void AudioFingerprinterFilter::analyse(const std::int16_t* samples, int frames) {
  float* mono = float_pcm_.get();
  while (frames > 0) {
    const int count = std::min(frames, rate_);
    if (channels_ == 1) {
      for (int i = 0; i < count; ++i) mono[i] = samples[i] / 32768.0f;
    } else if (channels_ == 2) {
      for (int i = 0; i < count; ++i) mono[i] = (samples[2 * i] + samples[2 * i + 1]) / 65536.0f;
    } else {
      for (int i = 0; i < count; ++i) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c) sum += samples[i * channels_ + c] / 32768.0f;
        mono[i] = sum / static_cast<float>(channels_);
      }
    }
    samples += count * channels_;
    frames -= count;

    HV_ASSERT(fill_ + resampler_.max_output(count) <= kAnalysisCapacity);
    fill_ += resampler_.process(count, mono, 0, analysis_.data() + fill_);
    if (fill_ >= kFrame) {
      int offset = 0;
      for (; fill_ - offset >= kFrame; offset += kStep) {
        fingerprinter_->process_frame(analysis_.data() + offset);
      }
      std::memmove(analysis_.data(), analysis_.data() + offset, (fill_ - offset) * sizeof(float));
      fill_ -= offset;
    }
  }
}

bool AudioFingerprinterFilter::seek(std::int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  flush_locked();
  from_start_ = milliseconds == 0;
  return true;
}

void AudioFingerprinterFilter::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  flush_locked();
}

void AudioFingerprinterFilter::flush_locked() {
  creator_.clear();
  fingerprinter_->reset();
  resampler_.reset();
  fill_ = 0;
  ended_ = false;
}

void AudioFingerprinterFilter::close() {
  remove_pins();
  std::lock_guard<std::mutex> lock(mutex_);
  creator_.clear();
  fingerprinter_->reset();
  enabled_ = false;
  float_pcm_.reset();
}

std::pair<const std::uint32_t*, std::size_t> AudioFingerprinterFilter::fingerprint() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!from_start_ || !ended_) return {nullptr, 0};
  return {creator_.words().data(), creator_.words().size() * 4};
}

std::vector<std::uint8_t> AudioFingerprinterFilter::fingerprint_bytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint8_t> bytes;
  if (!from_start_ || !ended_) return bytes;
  bytes.reserve(creator_.words().size() * 4);
  for (std::uint32_t w : creator_.words()) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  return bytes;
}

}  // namespace core2
