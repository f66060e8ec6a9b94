// What the trial load adds to the first load of FFmpeg in a process, the
// wait of a song played before the background load has ended.
//
// Each round starts this program twice as fresh processes, in an order
// that alternates from round to round: one loads the libraries in itself
// only (load_ffmpeg_here, the baseline: the load as it was without a
// trial), the other makes the whole first load (ffmpeg_available: the
// trial in a copy of the program, then the load). Each times its own call
// and prints it. Goal: the whole first load takes at most 3.5 times the
// bare load (a copy of the program started and the same libraries loaded
// once more, from a warm cache).
//
//   ffmpeg_load_bench [rounds]      (default 20)
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audioplayer/ffmpeg_library.h"
#include "utils/bench/bench_support.h"

namespace {

constexpr char kHere[] = "--load-here";
constexpr char kWhole[] = "--first-load";

// This program's file (through the shell, /proc/self/exe would name the
// shell).
std::string own_file() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Runs this program in `mode`; the milliseconds it printed, or -1.
double run_child(const char* mode) {
  const std::string command = "'" + own_file() + "' " + mode;
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  double ms = -1;
  if (std::fscanf(child, "%lf", &ms) != 1) ms = -1;
  return ::pclose(child) == 0 ? ms : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], kHere) == 0 || std::strcmp(argv[1], kWhole) == 0)) {
    const auto start = std::chrono::steady_clock::now();
    bool loaded = false;
    if (std::strcmp(argv[1], kHere) == 0) {
      core2::ffmpeg_calls calls{};
      std::string error;
      loaded = core2::load_ffmpeg_here(&calls, &error);
    } else {
      loaded = core2::ffmpeg_available();
    }
    std::printf("%.3f\n", core2::bench::milliseconds_since(start));
    return loaded ? 0 : 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::vector<double> here;
  std::vector<double> whole;
  for (int round = 0; round < rounds; ++round) {
    const bool here_first = round % 2 == 0;
    const double first = run_child(here_first ? kHere : kWhole);
    const double second = run_child(here_first ? kWhole : kHere);
    const double h = here_first ? first : second;
    const double w = here_first ? second : first;
    if (h < 0 || w < 0) {
      std::fprintf(stderr, "ffmpeg_load_bench: a child failed to load FFmpeg\n");
      return 1;
    }
    here.push_back(h);
    whole.push_back(w);
  }
  const double baseline = median(here);
  const double measured = median(whole);
  const double ratio = measured / baseline;
  std::printf("ffmpeg_load_bench: %d rounds\n", rounds);
  std::printf("  load in the process only (baseline)  median %7.1f ms\n", baseline);
  std::printf("  trial in a copy, then the load       median %7.1f ms\n", measured);
  std::printf("  first load / bare load: %.2fx (goal: at most 3.5x) %s\n", ratio,
              ratio <= 3.5 ? "met" : "MISSED");
  return ratio <= 3.5 ? 0 : 1;
}
