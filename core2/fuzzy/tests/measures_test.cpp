#include "fuzzy/measures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace core2 {
namespace simstring {
namespace {

// Query words of 1 to 10 characters have q = 2 to 11 bigrams; under relaxed
// overlap at 0.7 they need candidates of at least these counts, sharing at
// least these many n-grams.
TEST(MeasuresTest, RelaxedOverlapTable) {
  const int min_sizes[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int min_matches[] = {1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
  for (int q = 2; q <= 11; ++q) {
    EXPECT_EQ(measure::relaxed_overlap::min_size(q, 0.7), min_sizes[q - 2]) << q;
    EXPECT_EQ(measure::relaxed_overlap::min_match(q, 1, 0.7), min_matches[q - 2]) << q;
    EXPECT_EQ(measure::relaxed_overlap::min_match(q, 100, 0.7), min_matches[q - 2]) << q;
    EXPECT_EQ(measure::relaxed_overlap::max_size(q, 0.7), INT_MAX);
  }
}

TEST(MeasuresTest, BoundsOfTheOtherMeasures) {
  // q = 5, r = 6, alpha = 0.7
  EXPECT_EQ(measure::exact::min_size(5, 0.7), 5);
  EXPECT_EQ(measure::exact::max_size(5, 0.7), 5);
  EXPECT_EQ(measure::exact::min_match(5, 6, 0.7), 5);
  EXPECT_EQ(measure::dice::min_size(5, 0.7), 3);         // ceil(3.5 / 1.3)
  EXPECT_EQ(measure::dice::max_size(5, 0.7), 9);         // floor(6.5 / 0.7)
  EXPECT_EQ(measure::dice::min_match(5, 6, 0.7), 4);     // ceil(0.35 * 11)
  EXPECT_EQ(measure::cosine::min_size(5, 0.7), 3);       // ceil(2.45)
  EXPECT_EQ(measure::cosine::max_size(5, 0.7), 10);      // floor(10.2)
  EXPECT_EQ(measure::cosine::min_match(5, 6, 0.7), 4);   // ceil(sqrt(30) * 0.7)
  EXPECT_EQ(measure::jaccard::min_size(5, 0.7), 4);      // ceil(3.5)
  EXPECT_EQ(measure::jaccard::max_size(5, 0.7), 7);      // floor(7.14)
  EXPECT_EQ(measure::jaccard::min_match(5, 6, 0.7), 5);  // ceil(7.7 / 1.7)
  EXPECT_EQ(measure::overlap::min_size(5, 0.7), 1);
  EXPECT_EQ(measure::overlap::max_size(5, 0.7), INT_MAX);
  EXPECT_EQ(measure::overlap::min_match(5, 6, 0.7), 4);  // ceil(3.5)
  EXPECT_EQ(measure::overlap::min_match(5, 2, 0.7), 2);  // ceil(1.4)
}

TEST(MeasuresTest, ExtremeThresholdsSaturate) {
  EXPECT_EQ(measure::dice::max_size(5, 0.0), INT_MAX);
  EXPECT_EQ(measure::cosine::max_size(5, 1e-300), INT_MAX);
  EXPECT_EQ(to_int(-1e300), INT_MIN);
  EXPECT_EQ(to_int(std::nan("")), 0);
}

}  // namespace
}  // namespace simstring
}  // namespace core2
