/*
 * Checks RealFft from the outside: its packed output is compared with a plain double-precision
 * transform on random input, then with the known result for pure cosines and sines. The first test
 * covers the power-of-two lengths 2 to 2048; the second fixes the sign and scale at 2048 and
 * reuses one RealFft for all its calls.
 */
#include "fingerprinter/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace core2 {
namespace {

const double kPi = 3.14159265358979323846;

std::vector<std::complex<double>> dft(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<std::complex<double>> out(n);
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (int t = 0; t < n; ++t)
      sum += static_cast<double>(x[t]) * std::polar(1.0, -2 * kPi * k * t / n);
    out[k] = sum;
  }
  return out;
}

// Every length up to the fingerprinter's, on random input: Re(X_0 ... X_N/2)
// then Im(X_1 ... X_N/2-1), unscaled, within single-precision rounding.
TEST(RealFftTest, MatchesADoublePrecisionDft) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1, 1);
  for (int n = 2; n <= 2048; n *= 2) {
    std::vector<float> x(n);
    for (float& v : x) v = value(random);
    const std::vector<float> kept = x;
    // The filler is far outside any valid result, so an element that forward leaves unwritten
    // fails the comparisons below.
    std::vector<float> out(n, 1e30f);
    RealFft fft(n);
    ASSERT_EQ(n, fft.length());
    fft.forward(x.data(), out.data());
    EXPECT_EQ(kept, x) << "the input is not modified";

    const auto expected = dft(x);
    double scale = 0;
    for (float v : x) scale += std::fabs(v);
    // No bin can exceed the sum of |x|, so the allowed error follows that sum and the log2(n)
    // halvings of a fast transform. At n = 2048 with |x| averaging 0.5, it is about 4e-7 * 1024 *
    // 11 = 0.0045.
    const double tolerance = 4e-7 * scale * std::log2(n);
    for (int k = 0; k <= n / 2; ++k) {
      EXPECT_NEAR(expected[k].real(), out[k], tolerance) << "Re X_" << k << ", N = " << n;
    }
    // Im X_0 and Im X_N/2 are zero for real input and have no slot: n/2 + 1 real and n/2 - 1
    // imaginary parts fill n floats exactly. For n = 2 this loop has nothing to check.
    for (int k = 1; k < n / 2; ++k) {
      EXPECT_NEAR(expected[k].imag(), out[n / 2 + k], tolerance) << "Im X_" << k << ", N = " << n;
    }
  }
}

// A cosine and a sine at one bin land on that bin's real and imaginary
// parts with the forward sign, N/2 each.
TEST(RealFftTest, PureTonesLandOnTheirBin) {
  const int n = 2048;
  RealFft fft(n);
  // Bin 1023 is the last with an imaginary slot, at out[2047]; its out[bin + 1] is still a real
  // part, Re X_1024.
  for (int bin : {1, 111, 512, 743, 1023}) {
    std::vector<float> c(n), s(n), out(n);
    for (int t = 0; t < n; ++t) {
      c[t] = static_cast<float>(std::cos(2 * kPi * bin * t / n));
      s[t] = static_cast<float>(std::sin(2 * kPi * bin * t / n));
    }
    fft.forward(c.data(), out.data());
    EXPECT_NEAR(n / 2.0, out[bin], 0.01) << bin;
    EXPECT_NEAR(0.0, out[n / 2 + bin], 0.01) << bin;
    EXPECT_NEAR(0.0, out[bin + 1], 0.01) << bin;
    fft.forward(s.data(), out.data());
    EXPECT_NEAR(0.0, out[bin], 0.01) << bin;
    EXPECT_NEAR(-n / 2.0, out[n / 2 + bin], 0.01) << bin;
  }
}

}  // namespace
}  // namespace core2
