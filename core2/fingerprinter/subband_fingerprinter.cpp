/*
 * Turns each frame of audio into a word of decisions and a mask of the weakest ones. The
 * constructor prepares the window, band edges and range of spectrum bins; process_frame windows
 * and transforms the frame, sums band energies and compares them with those kept in previous_. The
 * result therefore depends on the frame before, so frames must come in order, with reset between
 * unrelated stretches of audio.
 */
#include "fingerprinter/subband_fingerprinter.h"

#include <algorithm>
#include <cmath>

namespace core2 {

namespace {

// Decision m sets bit m.
constexpr int kBitPositions[SubbandFingerprinter::kBits] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// r^k by repeated squaring, in extended precision.
long double power(long double r, int k) {
  long double result = 1.0L;
  while (k > 0) {
    // For k = 5 (binary 101) this takes r, skips r^2 and takes r^4, giving r^5.
    if (k & 1) result *= r;
    r *= r;
    k >>= 1;
  }
  return result;
}

}  // namespace

SubbandFingerprinter::SubbandFingerprinter(FPProcessor* callback, bool mask_enabled, int f_min,
                                           int f_max)
    : callback_(callback),
      fft_(kFrameLength),
      f_min_(f_min),
      f_max_(f_max),
      mask_enabled_(mask_enabled) {
  const double pi = 4.0 * std::atan(1.0);
  for (int i = 0; i < kFrameLength; ++i) {
    // The divisor is 2047, not 2048: stored fingerprints were made so.
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * i / 2047.0));
  }

  // One band's step: for 300 to 2000 Hz it is about 1.059, so band 0 ends near 317.8 Hz.
  const double ratio = std::pow(static_cast<double>(f_max) / f_min, 1.0 / kBands);
  for (int k = 1; k <= kBands; ++k) {
    edges_[k - 1] = static_cast<double>(f_min * power(ratio, k));
  }
  first_bin_ = kFrameLength / 2;
  last_bin_ = 0;
  for (int m = 0; m < kBands; ++m) {
    lower_bin_[m] = bin_position(m == 0 ? f_min : edges_[m - 1]);
    upper_bin_[m] = bin_position(edges_[m]);
    // Bin 0 is kept out because the slot read as its imaginary part holds Re(X_1024). The upper
    // limit of 1022 lets process_frame go one bin further and still end at 1023, the last entry of
    // power_.
    first_bin_ = std::min(first_bin_, std::max(1, static_cast<int>(lower_bin_[m])));
    last_bin_ =
        std::max(last_bin_, std::min(kFrameLength / 2 - 2, static_cast<int>(upper_bin_[m])));
  }
  std::fill(power_, power_ + kFrameLength / 2, 0.0f);
  std::copy(kBitPositions, kBitPositions + kBits, bit_position_);
  reset();
}

float SubbandFingerprinter::bin_position(double hz) {
  const float edge = static_cast<float>(hz);
  return static_cast<float>(static_cast<double>(edge) * kFrameLength / kSampleRate);
}

float SubbandFingerprinter::band_energy(const float* power, float x_lo, float x_hi) {
  const int i_lo = static_cast<int>(x_lo);
  const int i_hi = static_cast<int>(x_hi);
  float sum = 0.0f;
  // From 2.25 to 4.75 this sums bins 2 and 3, then takes off 0.25 of bin 2 and adds 0.25 of bin 4.
  for (int i = i_lo; i < i_hi; ++i) sum += power[i];
  // The upper bin counts with the share of it that lies above the edge.
  const double below = static_cast<double>(x_lo - i_lo) * power[i_lo];
  const double upper = static_cast<double>(i_hi + 1 - x_hi) * power[i_hi];
  return static_cast<float>((sum - below) + upper);
}

int SubbandFingerprinter::process_frame(const float* frame) {
  for (int i = 0; i < kFrameLength; ++i) frame_[i] = frame[i] * window_[i];
  fft_.forward(frame_, spectrum_);

  // Re(X_k) at k, Im(X_k) at 1024 + k. Only the bins the bands read.
  const float* re = spectrum_;
  const float* im = spectrum_ + kFrameLength / 2;
  for (int k = first_bin_; k <= last_bin_ + 1; ++k) power_[k] = re[k] * re[k] + im[k] * im[k];

  for (int m = 0; m < kBands; ++m) {
    energies_[m] = band_energy(power_, lower_bin_[m], upper_bin_[m]);
  }

  std::uint32_t bits = 0;
  for (int m = 0; m < kBits; ++m) {
    // After a reset previous_ is zero, so the bit simply tells whether band m holds more energy
    // than band m + 1. A difference of exactly zero leaves it clear.
    differences_[m] = static_cast<float>((static_cast<double>(energies_[m]) - energies_[m + 1]) -
                                         (static_cast<double>(previous_[m]) - previous_[m + 1]));
    if (differences_[m] > 0) bits |= std::uint32_t{1} << bit_position_[m];
  }

  std::uint32_t mask = 0;
  if (mask_enabled_) {
    // This drops the signs, so the bits must already be set.
    for (float& d : differences_) d = std::fabs(d);
    // Stable insertion sort of the decisions by reliability: equal values
    // keep the lower band first.
    int order[kBits];
    for (int i = 0; i < kBits; ++i) {
      const float value = differences_[i];
      int j = i;
      for (; j > 0 && differences_[order[j - 1]] > value; --j) order[j] = order[j - 1];
      order[j] = i;
    }
    for (int i = 0; i < kMaskedBits; ++i) mask |= std::uint32_t{1} << bit_position_[order[i]];
  }

  const int answer = callback_->process_subfingerprint(bits, mask);
  // Stored only now, since the differences above need the old energies.
  std::copy(energies_, energies_ + kBands, previous_);
  return answer;
}

void SubbandFingerprinter::reset() { std::fill(previous_, previous_ + kBands, 0.0f); }

}  // namespace core2
