/*
 * Designs second-order filter sections and computes their response. Each design decides whether
 * the section is active, derives coefficients in float and normalises them through
 * set_coefficients, whose results process() and response_db() use. A design leaves the sample
 * history alone, so a redesigned section carries on from its earlier samples.
 */
#include "audioplayer/biquad.h"

#include <cmath>
#include <complex>

namespace core2 {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kTiny = 1e-12;

}  // namespace

// The frequency test is strict: a 16000 Hz band at fs = 22050 stays inactive, since 22050 is not
// above 32000.
void biquad::set_active(float f, float fs, float gain) {
  active_ = std::fabs(gain) > 1e-7f && fs > 2 * f;
}

void biquad::set_coefficients(float b0, float b1, float b2, float a0, float a1, float a2) {
  b0_ = b0 / a0;
  b1_ = b1 / a0;
  b2_ = b2 / a0;
  na1_ = -(a1 / a0);
  na2_ = -(a2 / a0);
}

// The two shelves differ only in signs: sigma is +1 for the low shelf and
// -1 for the high one.
void biquad::design_shelf(float f, float fs, float gain, float s, float sigma) {
  set_active(f, fs, gain);
  const float w0 = f * kTwoPi / fs;
  // The square root of the linear gain: the shelf's plateau comes out as a * a, so 6 dB gives a =
  // 1.413 and a * a = 1.995.
  const float a = std::pow(10.0f, gain / 40);
  const float cw = sigma * std::cos(w0);
  const float alpha = std::sin(w0) / 2 * std::sqrt((a + 1 / a) * (1 / s - 1) + 2);
  const float k = 2 * std::sqrt(a) * alpha;
  set_coefficients(a * ((a + 1) - (a - 1) * cw + k), sigma * 2 * a * ((a - 1) - (a + 1) * cw),
                   a * ((a + 1) - (a - 1) * cw - k), (a + 1) + (a - 1) * cw + k,
                   -sigma * 2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - k);
}

void biquad::design_low_shelf(float f, float fs, float gain, float s) {
  design_shelf(f, fs, gain, s, 1);
}

void biquad::design_high_shelf(float f, float fs, float gain, float s) {
  design_shelf(f, fs, gain, s, -1);
}

void biquad::design_peaking(float f, float fs, float gain, float bw) {
  set_active(f, fs, gain);
  const float w0 = f * kTwoPi / fs;
  const float a = std::pow(10.0f, gain / 40);
  const float sw = std::sin(w0);
  const float alpha = (sw / 2) * std::sinh(std::log(2.0f) / 2 * bw * w0 / sw);
  const float cw = std::cos(w0);
  set_coefficients(1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
}

void biquad::clear_tiny_history() {
  // All four must be tiny, because a live signal crossing zero can leave a single value near 0.
  if (std::fabs(x1_) < kTiny && std::fabs(x2_) < kTiny && std::fabs(y1_) < kTiny &&
      std::fabs(y2_) < kTiny) {
    clear_history();
  }
}

double biquad::response_db(double f, double fs) const {
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / fs);
  const std::complex<double> z2 = z1 * z1;
  // The feedback terms are stored negated, hence the minus signs in the denominator.
  const std::complex<double> h = (b0_ + b1_ * z1 + b2_ * z2) / (1.0 - na1_ * z1 - na2_ * z2);
  return 20 * std::log10(std::abs(h));
}

}  // namespace core2
