/*
 * Checks two precomputed filter tables and the functions for designing such filters. Each table
 * goes through one parameterised test that compares its header figures and leading entries with
 * literals, then verifies over the full length that the stored differences agree with the
 * coefficients. Separate tests confirm that the large table has unity gain at several phases and
 * that the Bessel and low-pass routines hit values known in closed form.
 */
#include "audioplayer/kaiser_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audioplayer/fir_kernel.h"

namespace core2 {
namespace {

// The table is reached through a function pointer, so it is fetched when the test runs and not
// when the cases are registered.
struct table_case {
  const char* name;
  const kaiser_table& (*get)();
  int scale, nwing, nmult;
  std::vector<int> first, first_delta;
};

class KaiserTablesTest : public ::testing::TestWithParam<table_case> {};

TEST_P(KaiserTablesTest, MatchesTheKnownFiguresAndDifferences) {
  const table_case& c = GetParam();
  const kaiser_table& t = c.get();
  EXPECT_EQ(c.scale, t.scale);
  EXPECT_EQ(c.nwing, t.nwing);
  EXPECT_EQ(c.nmult, t.nmult);
  // The sizes are asserted first because the loops below index both vectors up to nwing.
  ASSERT_EQ(static_cast<std::size_t>(t.nwing), t.imp.size());
  ASSERT_EQ(static_cast<std::size_t>(t.nwing), t.imp_delta.size());
  for (std::size_t i = 0; i < c.first.size(); ++i) {
    EXPECT_EQ(c.first[i], t.imp[i]) << "coefficient " << i;
    EXPECT_EQ(c.first_delta[i], t.imp_delta[i]) << "difference " << i;
  }
  // Entry i holds the step from coefficient i to i + 1, as in 32764 to 32760 giving -4 in the
  // small table.
  for (int i = 0; i + 1 < t.nwing; ++i) ASSERT_EQ(t.imp[i + 1] - t.imp[i], t.imp_delta[i]);
  // The last entry has no successor, so its difference leads down to zero.
  EXPECT_EQ(-t.imp[t.nwing - 1], t.imp_delta[t.nwing - 1]);
}

INSTANTIATE_TEST_SUITE_P(Tables, KaiserTablesTest,
                         ::testing::Values(table_case{"small",
                                                      small_kaiser_table,
                                                      13128,
                                                      1536,
                                                      13,
                                                      {32767, 32766, 32764, 32760, 32755, 32749},
                                                      {-1, -2, -4, -5, -6, -8}},
                                           table_case{"large",
                                                      large_kaiser_table,
                                                      14746,
                                                      8192,
                                                      65,
                                                      {32767, 32766, 32764, 32761, 32756, 32750},
                                                      {-1, -2, -3, -5, -6, -7}}),
                         [](const ::testing::TestParamInfo<table_case>& info) {
                           return info.param.name;
                         });

// The large table's scale makes the up-sampling sum unity at DC: the taps at
// one phase, both wings, times the scale, over 2^29.
TEST(KaiserTablesGainTest, LargeTableScaleIsUnityGain) {
  const kaiser_table& t = large_kaiser_table();
  for (int phase : {0, 64, 128, 200}) {
    double sum = 0;
    // One wing starts at the phase and the other at 256 minus it. At phase 0 the second starts at
    // 256, so the centre coefficient is counted once.
    for (int h = phase; h < t.nwing; h += 256) sum += t.imp[h];
    for (int h = 256 - phase; h < t.nwing; h += 256) sum += t.imp[h];
    // 2^29 is 2^15 for the coefficients times 2^14 for the scale; 14746 / 2^14 is about 0.9, so
    // the taps must sum to about 32768 / 0.9.
    const double gain_db = 20 * std::log10(sum * t.scale / (1 << 29));
    EXPECT_NEAR(0.0, gain_db, 0.01) << "phase " << phase;
  }
}

TEST(KaiserTablesGainTest, BesselAndDesignBasics) {
  EXPECT_DOUBLE_EQ(1.0, CBaseFIRFilter::bessel_i0(0));
  EXPECT_NEAR(2.2795853023360673, CBaseFIRFilter::bessel_i0(2), 1e-12);
  std::vector<double> c(512);
  CBaseFIRFilter::design_lowpass(c.data(), 512, 0.45, 9, 256);
  // At index 0 the sinc is 0 / 0, and its limit is twice the cutoff: 2 * 0.45 = 0.9.
  EXPECT_DOUBLE_EQ(0.9, c[0]);
  // The last entry carries the window's edge value 1 / I0(beta).
  const double sinc = std::sin(2 * M_PI * 511 * 0.45 / 256) / (M_PI * 511 / 256);
  EXPECT_NEAR(sinc / CBaseFIRFilter::bessel_i0(9), c[511], 1e-15);
}

}  // namespace
}  // namespace core2
