// What the library benchmarks share: the line that prints one figure beside
// its baseline and goal (elapsed time: utils/bench/bench_support.h).
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_BENCH_REPORT_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_BENCH_REPORT_H_

#include <chrono>
#include <cstdio>
#include "utils/bench/bench_support.h"

namespace core2 {
namespace bench {

using clock_type = std::chrono::steady_clock;

// Prints the figure, its baseline, their ratio and the goal; true when the
// figure meets the goal.
inline bool report(const char* name, double value, double baseline, double goal) {
  const bool ok = value <= goal;
  std::printf("%-34s %9.2f ms  baseline %8.2f ms  ratio %5.2f  goal %6.1f ms  %s\n", name, value,
              baseline, baseline > 0 ? value / baseline : 0.0, goal, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_BENCH_BENCH_REPORT_H_
