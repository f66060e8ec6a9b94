// sync_soak: the sync property harness over many seeds, outside the test
// run. Usage: sync_soak [first seed] [seed count] [devices] [operations]
// [--no-shrink] [--clocks-and-restores] [--unconfirmed-runs]. Prints every
// seed's outcome as it goes and a summary. --clocks-and-restores plays
// devices whose clocks are an hour off and libraries restored from
// backups; --unconfirmed-runs devices that run before measurements, each
// run off by its own error, and edits of several fields at once
// (synchronization/tests/sync_harness.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "synchronization/tests/sync_harness.h"

int main(int argc, char** argv) {
  using namespace core2::testing;
  const unsigned long long first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const unsigned long long count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000;
  const int devices = argc > 3 ? std::atoi(argv[3]) : 3;
  const int ops = argc > 4 ? std::atoi(argv[4]) : 60;
  bool shrink_failures = true;
  scenario_options options;
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-shrink") == 0) {
      shrink_failures = false;
    } else if (std::strcmp(argv[i], "--clocks-and-restores") == 0) {
      options.clocks_and_restores = true;
    } else if (std::strcmp(argv[i], "--unconfirmed-runs") == 0) {
      options.unconfirmed_runs = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (devices < 2 || devices > 4 || ops < 1) {
    std::fprintf(stderr, "devices must be 2 to 4, operations at least 1\n");
    return 2;
  }
  scratch_folder dir;
  int failed = 0;
  for (unsigned long long seed = first; seed < first + count; ++seed) {
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    if (shrink_failures) {
      outcome = check_seeds(dir.path(), seed, 1, devices, ops, options);
    } else {
      outcome = run_scenario(
          dir.path(), devices,
          generate_ops(seed, devices, ops, options.clocks_and_restores, options.unconfirmed_runs),
          options);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.empty()) ++failed;
    std::printf("seed %llu: %s (%.0f ms)\n%s", seed, outcome.empty() ? "held" : "FAILED", ms,
                outcome.empty() ? "" : (outcome + "\n").c_str());
    std::fflush(stdout);
  }
  std::printf("%llu seeds of %d devices and %d operations: %d failed\n", count, devices, ops,
              failed);
  return failed == 0 ? 0 : 1;
}
