/*
 * Hands out converted PCM from a block that a FIR kernel refills whenever it is used up. init
 * picks the kernel and gives it the input pin, so the pin must exist before the kernel and outlive
 * it. fill_ and offset_ carry the unread rest of the block from one process call to the next.
 */
#include "audioplayer/audio_resample_filter.h"

#include <algorithm>
#include <cstring>

#include "utils/log.h"

namespace core2 {

AudioResampleFilter::~AudioResampleFilter() { close(); }

bool AudioResampleFilter::init(resample_quality quality, int input_rate, int output_rate,
                               int channels) {
  if (input_rate <= 0 || output_rate <= 0 || channels <= 0) return false;
  add_input_pin(pin_format::pcm(input_rate, channels));
  add_output_pin(pin_format::pcm(output_rate, channels));
  const double factor = static_cast<double>(output_rate) / input_rate;
  Pin* input = input_pin(0);
  std::unique_ptr<CBaseFIRFilter> kernel;
  switch (quality) {
    case resample_linear:
      kernel.reset(new CLinearFilter(factor, input, channels, kBlockFrames));
      break;
    case resample_small_kaiser:
      kernel.reset(new CSmallKaiserFilter(factor, input, channels, kBlockFrames));
      break;
    case resample_large_kaiser:
      kernel.reset(new CLargeKaiserFilter(factor, input, channels, kBlockFrames));
      break;
  }
  // A quality outside the switch leaves the kernel null and fails here too.
  if (!kernel || !kernel->init()) {
    write_error_log("AudioResampleFilter::init: cannot convert %d Hz to %d Hz (quality %d)",
                    input_rate, output_rate, static_cast<int>(quality));
    remove_pins();
    return false;
  }
  mutex_guard lock(mutex_);
  kernel_ = std::move(kernel);
  channels_ = channels;
  block_.assign(static_cast<std::size_t>(kBlockFrames) * channels, 0);
  fill_ = offset_ = 0;
  return true;
}

std::size_t AudioResampleFilter::process(void* out_buffer, std::size_t bytes) {
  auto* buffer = static_cast<std::uint8_t*>(out_buffer);
  // Held through the kernel's pass as well, so a flush waits until the current request is served.
  mutex_guard lock(mutex_);
  if (!kernel_) return 0;
  std::size_t done = 0;
  while (done < bytes) {
    if (offset_ == fill_) {
      offset_ = 0;
      // Turns frames into bytes: 8192 stereo frames make 32768.
      fill_ = kernel_->process(block_.data()) * 2 * channels_;
      // Both counters are now 0, so the next call asks the kernel again.
      if (fill_ == 0) break;
    }
    const int n = static_cast<int>(std::min<std::size_t>(bytes - done, fill_ - offset_));
    std::memcpy(buffer + done, reinterpret_cast<const std::uint8_t*>(block_.data()) + offset_, n);
    offset_ += n;
    done += n;
  }
  return done;
}

const CBaseFIRFilter* AudioResampleFilter::kernel() const {
  mutex_guard lock(mutex_);
  return kernel_.get();
}

void AudioResampleFilter::flush() {
  mutex_guard lock(mutex_);
  fill_ = offset_ = 0;
  // Initialising again restarts the same kernel with its ratio unchanged.
  if (kernel_) kernel_->init();
}

void AudioResampleFilter::close() {
  {
    mutex_guard lock(mutex_);
    kernel_.reset();
    block_.clear();
    fill_ = offset_ = 0;
  }
  // Comes after the kernel is freed, since the kernel was built on the input pin.
  remove_pins();
}

}  // namespace core2
