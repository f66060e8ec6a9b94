// The long run of the reply fuzzer: 100,000 mutated and random replies to
// each of the 25 reply readers (or the count given as the first argument),
// with the seed as the optional second and the range of type ids as the
// optional third and fourth (to share a long run among processes). Prints what it read and how long
// it took; exits 1 when a reader failed. Run it from a sanitizer build to
// have the sanitizer watch every read.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../tests/reply_fuzzer.h"

int main(int argc, char** argv) {
  const int per_method = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::uint32_t seed = argc > 2 ? static_cast<std::uint32_t>(std::atoll(argv[2])) : 1;
  const int first_id = argc > 3 ? std::atoi(argv[3]) : 1;
  const int last_id = argc > 4 ? std::atoi(argv[4]) : 25;
  const auto start = std::chrono::steady_clock::now();
  const core2::testing::fuzz_figures f =
      core2::testing::fuzz_replies(per_method, seed, first_id, last_id);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "reply_fuzz: %llu replies (%d per method, ids %d-%d, seed %u), %llu read as responses, "
      "%llu as errors, %.1f s (%.1f us per reply)\n",
      static_cast<unsigned long long>(f.replies), per_method, first_id, last_id, seed,
      static_cast<unsigned long long>(f.responses), static_cast<unsigned long long>(f.errors),
      seconds, f.replies ? seconds * 1e6 / static_cast<double>(f.replies) : 0.0);
  if (!f.failure.empty()) {
    std::printf("reply_fuzz: FAILED: %s\n", f.failure.c_str());
    return 1;
  }
  return 0;
}
