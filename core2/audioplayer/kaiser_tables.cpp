/*
 * Builds two 16-bit interpolation tables from a Kaiser-windowed sinc. Each getter runs make_table
 * on its first call; that has design_lowpass fill one wing in double precision, rounds it, and
 * derives the differences. The packed and by-phase layouts are copies of those two arrays, so both
 * must be complete before the copying starts.
 */
#include "audioplayer/kaiser_tables.h"

#include <algorithm>
#include <cmath>

#include "audioplayer/fir_kernel.h"

namespace core2 {
namespace {

constexpr int kPerCrossing = 256;
constexpr double kCutoff = 0.45;
constexpr double kBeta = 9;

kaiser_table make_table(int nmult, int scale) {
  kaiser_table t;
  t.scale = scale;
  t.nmult = nmult;
  t.nwing = kPerCrossing * (nmult - 1) / 2;
  std::vector<double> c(t.nwing);
  CBaseFIRFilter::design_lowpass(c.data(), t.nwing, kCutoff, kBeta, kPerCrossing);
  t.imp.resize(t.nwing);
  t.imp_delta.resize(t.nwing);
  for (int i = 0; i < t.nwing; ++i) {
    t.imp[i] = static_cast<std::int16_t>(std::floor(c[i] / c[0] * 32767 + 0.5));
  }
  for (int i = 0; i + 1 < t.nwing; ++i) {
    t.imp_delta[i] = static_cast<std::int16_t>(t.imp[i + 1] - t.imp[i]);
  }
  t.imp_delta[t.nwing - 1] = static_cast<std::int16_t>(-t.imp[t.nwing - 1]);
  t.packed.resize(t.nwing);
  for (int i = 0; i < t.nwing; ++i) {
    // The entry goes through uint16 first, because a negative one would otherwise sign-extend over
    // the difference: entry -1 with difference 2 packs to 0x0002FFFF.
    t.packed[i] = static_cast<std::int32_t>(static_cast<std::uint16_t>(t.imp[i]) |
                                            (static_cast<std::uint32_t>(t.imp_delta[i]) << 16));
  }
  t.per_phase = t.nwing / kPerCrossing;
  t.imp_by_phase.resize(t.nwing);
  t.delta_by_phase.resize(t.nwing);
  t.imp_by_phase_reversed.resize(t.nwing);
  t.delta_by_phase_reversed.resize(t.nwing);
  for (int p = 0; p < kPerCrossing; ++p) {
    for (int k = 0; k < t.per_phase; ++k) {
      // With 6 entries per phase, p = 3 and k = 2 take entry 515 to index 20, and to 21 in the
      // reversed copy.
      t.imp_by_phase[p * t.per_phase + k] = t.imp[p + kPerCrossing * k];
      t.delta_by_phase[p * t.per_phase + k] = t.imp_delta[p + kPerCrossing * k];
      const int j = t.per_phase - 1 - k;
      t.imp_by_phase_reversed[p * t.per_phase + j] = t.imp[p + kPerCrossing * k];
      t.delta_by_phase_reversed[p * t.per_phase + j] = t.imp_delta[p + kPerCrossing * k];
    }
  }
  return t;
}

}  // namespace

// The kernel's design functions live with the tables they make.
double CBaseFIRFilter::bessel_i0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1;; ++k) {
    const double half = x / 2 / k;
    // Each term is the previous one times (x / 2k) squared, which avoids computing factorials; the
    // sum ends once a term no longer matters at double precision.
    term *= half * half;
    sum += term;
    if (term < sum * 1e-21) return sum;
  }
}

void CBaseFIRFilter::design_lowpass(double* c, int count, double cutoff, double beta,
                                    int per_crossing) {
  const double ibeta = 1 / bessel_i0(beta);
  // The sinc's limit at zero, set apart because the loop's formula would divide 0 by 0 there.
  c[0] = 2 * cutoff;
  for (int i = 1; i < count; ++i) {
    const double t = static_cast<double>(i) / (count - 1);
    c[i] = std::sin(2 * M_PI * i * cutoff / per_crossing) / (M_PI * i / per_crossing) *
           bessel_i0(beta * std::sqrt(std::max(0.0, 1 - t * t))) * ibeta;
  }
}

const kaiser_table& small_kaiser_table() {
  static const kaiser_table table = make_table(13, 13128);
  return table;
}

const kaiser_table& large_kaiser_table() {
  static const kaiser_table table = make_table(65, 14746);
  return table;
}

}  // namespace core2
