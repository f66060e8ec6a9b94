#include "audioplayer/fir_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audioplayer/pin.h"
#include "audioplayer/saturate.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

constexpr int kTimeBits = 15;  // time counts 1/32768 frames
constexpr std::int64_t kOne = std::int64_t{1} << kTimeBits;
constexpr std::int64_t kPhaseMask = kOne - 1;
constexpr int kMaxInputFrames = 262144;

}  // namespace

CBaseFIRFilter::CBaseFIRFilter(double factor, Pin* input, int channels, int block)
    : channels_(channels), factor_(factor), input_(input), block_(block), xsize_(0) {
  // Refused ratios keep an empty buffer; init() then fails.
  if (channels > 0 && factor > 0 && std::isfinite(factor)) {
    const double size = block / factor - 2;
    if (size >= 1 && size <= kMaxInputFrames) xsize_ = static_cast<int>(size);
  }
  x_.assign(static_cast<std::size_t>(xsize_) * std::max(channels, 0), 0);
}

bool CBaseFIRFilter::reset_state(int xoff) {
  std::fill(x_.begin(), x_.end(), 0);
  xoff_ = xoff;
  xread_bytes_ = static_cast<std::int64_t>(xoff) * 2 * channels_;
  xp_ = xoff;
  time_ = xoff * kOne;
  nx_ = xsize_ - 2 * xoff;
  ended_ = false;
  return xsize_ > 0 && nx_ > 0;
}

bool CBaseFIRFilter::read_input() {
  if (ended_) return false;
  const std::int64_t capacity = static_cast<std::int64_t>(xsize_) * 2 * channels_;
  char* bytes = reinterpret_cast<char*>(x_.data());
  while (xread_bytes_ < capacity) {
    const int wanted = static_cast<int>(capacity - xread_bytes_);
    const int got = input_->read(bytes + xread_bytes_, wanted);
    if (got <= 0) return false;
    xread_bytes_ += std::min(got, wanted);
  }
  return true;
}

int CBaseFIRFilter::process(std::int16_t* output) {
  if (nx_ <= 0) return 0;
  const int frame_bytes = 2 * channels_;
  if (!read_input() && !ended_) {
    ended_ = true;
    // Silence behind the last whole frame, so the final outputs never see
    // old samples.
    const std::int64_t data_end = xread_bytes_ / frame_bytes * frame_bytes;
    std::memset(reinterpret_cast<char*>(x_.data()) + data_end, 0,
                x_.size() * 2 - static_cast<std::size_t>(data_end));
    xread_bytes_ = data_end;
  }
  int nx = nx_;
  if (ended_) {
    const int remaining = static_cast<int>(xread_bytes_ / frame_bytes) - xoff_;
    if (remaining < nx) nx = remaining;
    if (nx <= 0) return 0;
  }

  const std::int64_t start = time_;
  const std::int64_t end = start + nx * kOne;
  int frames = 0;
  for (int channel = 0; channel < channels_; ++channel) {
    time_ = start;
    frames = src_channel(channel, time_, end, output);
  }
  HV_ASSERT(frames <= block_);

  time_ -= nx * kOne;
  xp_ += nx;
  const std::int64_t creep = (time_ >> kTimeBits) - xoff_;
  if (creep != 0) {
    time_ -= creep * kOne;
    xp_ += static_cast<int>(creep);
  }
  // Keep the frames from Xp - Xoff on as the next block's history.
  const std::int64_t shift = static_cast<std::int64_t>(xp_ - xoff_) * frame_bytes;
  char* bytes = reinterpret_cast<char*>(x_.data());
  const std::int64_t total = static_cast<std::int64_t>(x_.size()) * 2;
  const std::int64_t kept = std::max<std::int64_t>(total - shift, 0);
  std::memmove(bytes, bytes + std::min(shift, total), static_cast<std::size_t>(kept));
  std::memset(bytes + kept, 0, static_cast<std::size_t>(total - kept));
  xread_bytes_ = std::max<std::int64_t>(xread_bytes_ - shift, 0);
  xp_ = xoff_;
  return frames;
}

std::int16_t CBaseFIRFilter::scale_to_short(std::int64_t v, int bits) {
  const std::int64_t r = (v + (std::int64_t{1} << (bits - 1))) >> bits;
  return saturate16(static_cast<int>(std::clamp<std::int64_t>(r, -65536, 65536)));
}

bool CLinearFilter::init() { return reset_state(10); }

int CLinearFilter::src_channel(int channel, std::int64_t& time, std::int64_t end,
                               std::int16_t* output) {
  const std::int64_t dt = static_cast<std::int64_t>(kOne / factor_ + 0.5);
  const std::int16_t* in = x() + channel;
  std::int16_t* out = output + channel;
  int frames = 0;
  for (; time < end; time += dt, ++frames, out += channels_) {
    const std::int64_t frame = time >> kTimeBits;
    const std::int64_t ph = time & kPhaseMask;
    const std::int16_t* s = in + frame * channels_;
    *out = scale_to_short((kOne - ph) * s[0] + ph * s[channels_], kTimeBits);
  }
  return frames;
}

bool CBaseKaiserFilter::init() {
  const int xoff = static_cast<int>((table_.nmult + 1) / 2 * std::max(1.0, 1.0 / factor_) + 10);
  lp_scl_ = table_.scale;
  if (factor_ < 1) lp_scl_ = static_cast<int>(factor_ * lp_scl_ + 0.5);
  return reset_state(xoff);
}

// One wing of the sum at full table resolution (up-sampling): rounded
// Q14 products of the interpolated coefficients and the samples.
std::int32_t CBaseKaiserFilter::filter_up(const std::int16_t* x, int ph, int step) const {
  const std::int16_t* imp = table_.imp.data();
  const std::int16_t* delta = table_.imp_delta.data();
  int h = ph >> 7;
  const int a = ph & 127;
  int end = table_.nwing;
  if (step > 0) {
    end = table_.nwing - 1;
    if (ph == 0) h += 256;
  }
  std::int32_t v = 0;
  for (; h < end; h += 256, x += step) {
    std::int32_t t = imp[h] + ((delta[h] * a) >> 7);
    t *= *x;
    if (t & (1 << 13)) t += 1 << 13;
    v += t >> 14;
  }
  return v;
}

// One wing with the table stretched to the output rate (down-sampling).
std::int32_t CBaseKaiserFilter::filter_ud(const std::int16_t* x, int ph, int step, int dhb) const {
  const std::int16_t* imp = table_.imp.data();
  const std::int16_t* delta = table_.imp_delta.data();
  std::int32_t ho = (ph * dhb) >> 15;
  int end = table_.nwing;
  if (step > 0) {
    end = table_.nwing - 1;
    if (ph == 0) ho += dhb;
  }
  std::int32_t v = 0;
  for (; (ho >> 7) < end; ho += dhb, x += step) {
    const int h = ho >> 7;
    std::int32_t t = imp[h] + ((delta[h] * (ho & 127)) >> 7);
    t *= *x;
    if (t & (1 << 13)) t += 1 << 13;
    v += t >> 14;
  }
  return v;
}

int CBaseKaiserFilter::src_channel(int channel, std::int64_t& time, std::int64_t end,
                                   std::int16_t* output) {
  const std::int64_t dt = static_cast<std::int64_t>(kOne / factor_ + 0.5);
  const std::int16_t* in = x() + channel;
  std::int16_t* out = output + channel;
  const bool up = factor_ >= 1;
  const int dhb = static_cast<std::int16_t>(std::min(256.0, factor_ * 256) * 128 + 0.5);
  int frames = 0;
  for (; time < end; time += dt, ++frames, out += channels_) {
    const std::int16_t* s = in + (time >> kTimeBits) * channels_;
    const int ph_left = static_cast<int>(time & kPhaseMask);
    const int ph_right = static_cast<int>((-time) & kPhaseMask);
    std::int32_t v;
    if (up) {
      v = filter_up(s, ph_left, -channels_) + filter_up(s + channels_, ph_right, channels_);
    } else {
      v = filter_ud(s, ph_left, -channels_, dhb) +
          filter_ud(s + channels_, ph_right, channels_, dhb);
    }
    *out = scale_to_short(static_cast<std::int64_t>(v >> 2) * lp_scl_, 13);
  }
  return frames;
}

}  // namespace core2
