// The whole run of the library_import tool on an unchanged library, from
// the process's start to its exit, against a plain stat walk of the same
// files.
//
//   library_import_bench [N] [benchmark flags]   (N files, 10000 when not given)
//
// Over the import benchmark's corpus (import_corpus.h, made once under the
// build folder and reused), in one run:
//   - the tool imports the corpus into a new data folder (not timed), and
//     each side runs once untimed, so both start from the same warm cache;
//   - then, interleaved, each repetition times
//       walk:    a plain stat walk, in this process: the folders walked and
//                every file stat'ed once (the baseline);
//       start:   the tool run without arguments (it loads its libraries
//                and exits at once), to show the fixed part;
//       rescan:  the tool run again on the same folders, spawn to exit (the
//                library opened, the core services created, the walk, the
//                clean-up, the shut-down).
// Counters: the median of each side in ms with its spread (min and max),
// the ratio of the medians rescan / walk (goal at 10,000 files: at most 3)
// and the load average when the run began and ended (the machine is
// shared: a busy one stretches both sides, the process start most).
// Exit status 1 when the goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include "importer/bench/import_corpus.h"
#include "importer/bench/tool_process.h"
#include "utils/bench/bench_support.h"

namespace {

namespace fs = boost::filesystem;

constexpr int kRepetitions = 9;
constexpr double kGoal = 3.0;

int g_count = 10000;
double g_ratio = 0;
bool g_failed = false;

using core2::bench::load_average;
using core2::bench::median;

// Runs the tool with `args`, output discarded; its time from spawn to exit.
double run_tool(const std::vector<std::string>& args, int& status) {
  std::vector<std::string> argv = {core2::bench::library_import_tool(HV_LIBRARY_IMPORT_TOOL)};
  argv.insert(argv.end(), args.begin(), args.end());
  return core2::bench::run_process(argv, "", status);
}

void report(benchmark::State& state, const char* name, const std::vector<double>& seconds) {
  const auto range = std::minmax_element(seconds.begin(), seconds.end());
  state.counters[std::string(name) + "_ms"] = median(seconds) * 1e3;
  state.counters[std::string(name) + "_min_ms"] = *range.first * 1e3;
  state.counters[std::string(name) + "_max_ms"] = *range.second * 1e3;
}

void BM_UnchangedRescan(benchmark::State& state) {
  const fs::path base = fs::path(HV_BENCH_CORPUS_DIR);
  const fs::path music = base / ("import-" + std::to_string(g_count));
  core2::bench::make_import_corpus(music, g_count);
  const fs::path data = base / ("tool-import-" + std::to_string(g_count) + "-data");
  fs::remove_all(data);
  const std::vector<std::string> rescan_args = {data.string(), music.string()};

  int status = 0;
  const double first = run_tool(rescan_args, status);
  state.counters["first_import_s"] = first;
  if (status != 0) {
    state.SkipWithError("the first import failed");
    g_failed = true;
    return;
  }
  // Untimed: the same warm cache for both sides.
  int files = 0;
  core2::bench::stat_only_walk(music, files);
  run_tool(rescan_args, status);

  const double load_before = load_average();
  std::vector<double> walks, starts, rescans;
  for (auto _ : state) {
    walks.push_back(core2::bench::stat_only_walk(music, files));
    starts.push_back(run_tool({}, status));
    rescans.push_back(run_tool(rescan_args, status));
    state.SetIterationTime(rescans.back());
    if (status != 0) {
      state.SkipWithError("the rescan failed");
      g_failed = true;
      return;
    }
  }
  g_ratio = median(rescans) / median(walks);
  report(state, "walk", walks);
  report(state, "start", starts);
  report(state, "rescan", rescans);
  state.counters["ratio"] = g_ratio;
  state.counters["files"] = files;
  state.counters["load_before"] = load_before;
  state.counters["load_after"] = load_average();
}
BENCHMARK(BM_UnchangedRescan)
    ->Iterations(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A first argument that is a number is the corpus size.
  if (argc > 1 && argv[1][0] != '-') {
    if (!core2::bench::corpus_size_argument(2, argv, g_count)) return 2;
    std::memmove(&argv[1], &argv[2], sizeof(char*) * (argc - 1));  // argv[argc] is null
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_failed) return 1;
  const bool met = g_count != 10000 || g_ratio <= kGoal;
  std::printf("unchanged rescan of %d files: %.2f x the stat walk (goal <= %.0f at 10,000): %s\n",
              g_count, g_ratio, kGoal, met ? "goal met" : "GOAL MISSED");
  return met ? 0 : 1;
}
