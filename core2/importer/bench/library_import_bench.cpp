// The whole run of the library_import tool on an unchanged library, from
// the process's start to its exit, against a plain stat walk of the same
// files.
//
//   library_import_bench [N]   (N files, 10000 when not given)
//
// Over the import benchmark's corpus (import_corpus.h, made once under the
// build folder and reused), in one run:
//   - the tool imports the corpus into a new data folder (not timed);
//   - plain stat walk: the folders walked and every file stat'ed once, in
//     this process, warm (the baseline);
//   - tool start-up: the tool run without arguments (it loads its
//     libraries and exits at once), to show the fixed part;
//   - unchanged rescan: the tool run again on the same folders, start to
//     exit (the library opened, the core services created, the walk, the
//     clean-up, the shut-down). Goal at 10,000 files: at most 3 times the
//     stat walk.
// Each timing is the median of 5 runs. Exit status 1 when the goal is
// missed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "importer/bench/import_corpus.h"
#include "utils/bench/bench_support.h"

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using clock_type = std::chrono::steady_clock;

using core2::bench::seconds_since;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the tool with `args`, output discarded; its time from spawn to exit.
double run_tool(const std::vector<std::string>& args, int& status) {
  std::vector<char*> argv;
  std::string tool = HV_LIBRARY_IMPORT_TOOL;
  argv.push_back(&tool[0]);
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = clock_type::now();
  pid_t pid;
  status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return 0;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const double took = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  if (!core2::bench::corpus_size_argument(argc, argv, count)) return 2;
  const fs::path base = fs::path(HV_BENCH_CORPUS_DIR);
  const fs::path music = base / ("import-" + std::to_string(count));
  core2::bench::make_import_corpus(music, count);
  const fs::path data = base / ("tool-import-" + std::to_string(count) + "-data");
  fs::remove_all(data);

  int status = 0;
  const double first = run_tool({data.string(), music.string()}, status);
  std::printf("first import (tool):       %8.3f s  exit %d\n", first, status);
  if (status != 0) return 1;

  constexpr int kRuns = 5;
  std::vector<double> walks, starts, rescans;
  int files = 0;
  core2::bench::stat_only_walk(music, files);  // warm
  for (int i = 0; i < kRuns; ++i) {
    walks.push_back(core2::bench::stat_only_walk(music, files));
    starts.push_back(run_tool({}, status));
    rescans.push_back(run_tool({data.string(), music.string()}, status));
    if (status != 0) {
      std::printf("the rescan failed: exit %d\n", status);
      return 1;
    }
  }
  const double walk = median(walks), start = median(starts), rescan = median(rescans);
  const double ratio = rescan / walk;
  std::printf("plain stat walk:           %8.3f s  (%d files)\n", walk, files);
  std::printf("tool start-up only:        %8.3f s  (%.1f x the stat walk)\n", start, start / walk);
  std::printf(
      "unchanged rescan (tool):   %8.3f s  %.2f x the stat walk (goal <= 3 at 10,000 "
      "files); %.3f s beyond the start-up\n",
      rescan, ratio, rescan - start);
  const bool ok = count != 10000 || ratio <= 3.0;
  std::printf("%s\n", ok ? "goals met" : "GOAL MISSED");
  return ok ? 0 : 1;
}
