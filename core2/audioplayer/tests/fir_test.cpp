/*
 * Checks a streaming l/m resampling filter, and the resampler that picks l and m from two rates,
 * against results that can be computed independently. The main test pushes noise through the
 * filter in blocks of random size, joins the outputs and compares them with a direct
 * double-precision sum, so state lost between blocks shows up as a wrong value or count. The
 * remaining tests cover the unit ratio, the factors chosen for common rates, refused rates and a
 * reset between streams.
 */
#include "audioplayer/fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audioplayer/audio_resampler.h"

namespace core2 {
namespace {

// y[j] = clamp(L * sum_i h[i] * u[j*M + c - i]) evaluated term by term over
// the non-zero upsampled inputs only.
std::vector<double> one_shot(const std::vector<float>& h, int l, int m, const std::vector<float>& x,
                             std::size_t outputs) {
  // The filter has n + 1 taps and is centred on tap c, so output j looks c upsampled positions
  // ahead of j * m. For 1/2, n is 30 and c is 15.
  const long n = static_cast<long>(h.size()) - 1;
  const long c = n / 2;
  std::vector<double> y(outputs);
  for (std::size_t j = 0; j < outputs; ++j) {
    const long centre = static_cast<long>(j) * m + c;
    double sum = 0;
    // Starts at the first input whose tap index is at most n, rounding the division up. With l =
    // 1, m = 2 and j = 10 the centre is 35, so k runs from 5 to 35 and uses all 31 taps. Near the
    // start the bound is negative and becomes 0.
    for (long k = std::max(0L, (centre - n + l - 1) / l); k * l <= centre; ++k) {
      if (k >= static_cast<long>(x.size())) break;
      sum += static_cast<double>(h[centre - k * l]) * x[k];
    }
    // The factor l makes up for the l - 1 zeros that stand between inputs after upsampling.
    y[j] = std::min(1.0, std::max(-1.0, l * sum));
  }
  return y;
}

struct ratio_case {
  int l, m;
};

class ResampleFilterTest : public ::testing::TestWithParam<ratio_case> {};

TEST_P(ResampleFilterTest, StreamingEqualsTheOneShotFormula) {
  const int l = GetParam().l;
  const int m = GetParam().m;
  std::mt19937 rng(l * 7919 + m);
  std::uniform_real_distribution<float> sample(-0.6f, 0.6f);
  std::vector<float> x(30000);
  for (float& v : x) v = sample(rng);
  x[100] = 1.0f;  // a full-scale click must clamp, never pass 1
  x[101] = 1.0f;
  x[102] = 1.0f;

  ResampleFilter filter(l, m);
  const int k = std::max(l, m);
  ASSERT_EQ(16 * k - 2, filter.order());
  EXPECT_FLOAT_EQ(1.0f / k, filter.coefficients()[filter.order() / 2]);

  std::vector<float> out;
  std::uniform_int_distribution<int> chunk(1, 4000);
  for (std::size_t at = 0; at < x.size();) {
    // Capping at what is left makes the last block end exactly at the end of x.
    const int count = static_cast<int>(std::min<std::size_t>(chunk(rng), x.size() - at));
    std::vector<float> block(filter.max_output(count));
    const int got = filter.process(&x[at], count, block.data());
    ASSERT_LE(got, filter.max_output(count));
    out.insert(out.end(), block.begin(), block.begin() + got);
    at += count;
  }
  // Every output whose newest input has arrived, and no other.
  const long c = filter.order() / 2;
  // Output j needs upsampled position j * m + c, and the last one available is size * l - 1. For
  // 1/2 that gives (30000 - 1 - 15) / 2 + 1 = 14993.
  const long expected = (static_cast<long>(x.size()) * l - 1 - c) / m + 1;
  ASSERT_EQ(static_cast<std::size_t>(expected), out.size());
  const std::vector<double> ref = one_shot(filter.coefficients(), l, m, x, out.size());
  for (std::size_t j = 0; j < out.size(); ++j) {
    ASSERT_NEAR(ref[j], out[j], 2e-6) << "output " << j;
    ASSERT_LE(std::fabs(out[j]), 1.0f);
  }

  // The flush adds the outputs centred on the last inputs.
  std::vector<float> tail(filter.max_flush_output());
  // For 1/2 the last centre is 29999, which makes 15000 outputs in total, so the flush must add 7.
  const int flushed = filter.flush(tail.data());
  const long last_centre = (static_cast<long>(x.size()) - 1) * l;
  EXPECT_EQ(last_centre / m + 1, static_cast<long>(out.size()) + flushed);
}

INSTANTIATE_TEST_SUITE_P(FingerprintRates, ResampleFilterTest,
                         ::testing::Values(ratio_case{1, 2}, ratio_case{1, 8},
                                           ratio_case{689, 6000}, ratio_case{689, 1000}),
                         [](const ::testing::TestParamInfo<ratio_case>& info) {
                           return std::to_string(info.param.l) + "_" + std::to_string(info.param.m);
                         });

TEST(FirTest, UnitRatioIsTheIdentity) {
  // The order is 16 * 1 - 2 = 14, so the last 7 of the 20 inputs stay pending and 13 come out.
  ResampleFilter filter(1, 1);
  const std::vector<float> x = {0.5f, -0.25f, 0.125f, 0, 0.75f, -1, 0.3f, 0.2f, 0.1f, 0.0f,
                                0.9f, 0.8f,   0.7f,   0, 0,     0,  0,    0,    0,    0};
  std::vector<float> out(filter.max_output(static_cast<int>(x.size())));
  const int got = filter.process(x.data(), static_cast<int>(x.size()), out.data());
  ASSERT_EQ(static_cast<int>(x.size()) - filter.order() / 2, got);
  for (int j = 0; j < got; ++j) EXPECT_FLOAT_EQ(x[j], out[j]);
}

struct init_case {
  float in;
  int l, m;
};

TEST(FirAudioResamplerTest, ChoosesTheFactorsForTheFingerprintRate) {
  // The ratio is exact for 11025 and its multiples. For 48000 the expected factors give 48000 *
  // 689 / 6000 = 5512 Hz, half a hertz under the requested rate.
  const init_case cases[] = {{11025, 1, 2},      {22050, 1, 4},      {44100, 1, 8},
                             {48000, 689, 6000}, {32000, 689, 4000}, {8000, 689, 1000}};
  for (const auto& c : cases) {
    FirAudioResampler r;
    ASSERT_TRUE(r.init(c.in, 5512.5f)) << c.in;
    EXPECT_EQ(c.l, r.interpolation()) << c.in;
    EXPECT_EQ(c.m, r.decimation()) << c.in;
    EXPECT_TRUE(r.ready());
  }
}

TEST(FirAudioResamplerTest, RefusesRatesItCannotConvert) {
  FirAudioResampler r;
  EXPECT_FALSE(r.init(0, 5512.5f));
  EXPECT_FALSE(r.init(-44100, 5512.5f));
  // NaN compares false with everything, so a plain test for rates at or below zero would let it
  // through.
  EXPECT_FALSE(r.init(NAN, 5512.5f));
  EXPECT_FALSE(r.init(997331, 5512.5f));  // L / M beyond any real rate
  float out[4];
  const float in[4] = {1, 1, 1, 1};
  EXPECT_EQ(0, r.process(4, in, 0, out));
}

TEST(FirAudioResamplerTest, ResetStartsAFreshStream) {
  std::vector<float> a(20000), b(20000);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  for (float& v : a) v = sample(rng);
  for (float& v : b) v = sample(rng);
  FirAudioResampler used, fresh;
  ASSERT_TRUE(used.init(48000, 5512.5f));
  ASSERT_TRUE(fresh.init(48000, 5512.5f));
  std::vector<float> out1(used.max_output(20000)), out2(used.max_output(20000));
  // Fills the history with unrelated noise, so anything that survives the reset would alter the
  // next output.
  used.process(20000, a.data(), 0, out1.data());
  used.reset();
  const int n1 = used.process(20000, b.data(), 0, out1.data());
  const int n2 = fresh.process(20000, b.data(), 0, out2.data());
  ASSERT_EQ(n2, n1);
  // Both runs do the same arithmetic on the same block, so the floats must match exactly, without
  // a tolerance.
  for (int j = 0; j < n1; ++j) ASSERT_EQ(out2[j], out1[j]) << j;
}

}  // namespace
}  // namespace core2
