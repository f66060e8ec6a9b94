// The six similarity measures of the n-gram search. Each bounds, for a query
// word of q n-grams and a threshold alpha, the n-gram counts r of the words
// that can match (min_size, max_size) and the number of n-grams a word of
// count r must share with the query (min_match).
//
// Numbers: 0 exact, 1 dice, 2 cosine, 3 jaccard, 4 overlap, 5 relaxed
// overlap. Relaxed overlap ignores r and sets no upper size, so a word typed
// in part matches the longer words that begin with it; it is the measure the
// library's search uses.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_FUZZY_MEASURES_H_
#define HARMOVANTA_CORE2_FUZZY_MEASURES_H_

#include <algorithm>
#include <climits>
#include <cmath>

namespace core2 {
namespace simstring {

enum measure_number {
  measure_exact = 0,
  measure_dice = 1,
  measure_cosine = 2,
  measure_jaccard = 3,
  measure_overlap = 4,
  measure_relaxed_overlap = 5,
};

// A double made a 32-bit int, saturating (a threshold near 0 gives huge
// bounds) and 0 for NaN.
inline int to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

namespace measure {

struct exact {
  static int min_size(int q, double) { return q; }
  static int max_size(int q, double) { return q; }
  static int min_match(int q, int, double) { return q; }
};

struct dice {
  static int min_size(int q, double a) { return to_int(std::ceil((q * a) / (2.0 - a))); }
  static int max_size(int q, double a) { return to_int(std::floor(((2.0 - a) * q) / a)); }
  static int min_match(int q, int r, double a) {
    return to_int(std::ceil((0.5 * a) * (static_cast<double>(q) + r)));
  }
};

struct cosine {
  static int min_size(int q, double a) { return to_int(std::ceil((a * a) * q)); }
  static int max_size(int q, double a) { return to_int(std::floor(q / (a * a))); }
  static int min_match(int q, int r, double a) {
    return to_int(std::ceil(std::sqrt(static_cast<double>(q) * r) * a));
  }
};

struct jaccard {
  static int min_size(int q, double a) { return to_int(std::ceil(q * a)); }
  static int max_size(int q, double a) { return to_int(std::floor(q / a)); }
  static int min_match(int q, int r, double a) {
    return to_int(std::ceil(((static_cast<double>(q) + r) * a) / (1.0 + a)));
  }
};

struct overlap {
  static int min_size(int, double) { return 1; }
  static int max_size(int, double) { return INT_MAX; }
  static int min_match(int q, int r, double a) { return to_int(std::ceil(std::min(q, r) * a)); }
};

struct relaxed_overlap {
  static int min_size(int q, double) { return std::max(1, q - 2); }
  static int max_size(int, double) { return INT_MAX; }
  static int min_match(int q, int, double a) { return to_int(std::ceil(std::max(1, q - 1) * a)); }
};

}  // namespace measure
}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_MEASURES_H_
