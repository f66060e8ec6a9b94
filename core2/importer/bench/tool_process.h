// For the import's benchmarks: a program (the library_import tool) run as a
// process of its own and timed from spawn to exit, the machine's load, and
// the median of repeated figures.
//
// The tool a benchmark runs is the one built beside it, unless
// HV_LIBRARY_IMPORT names another (the same tool of another build, run
// by the same benchmark for a baseline in the same run).
//
// Thread safety: plain functions; spawn from one thread at a time.
#ifndef HARMOVANTA_CORE2_IMPORTER_BENCH_TOOL_PROCESS_H_
#define HARMOVANTA_CORE2_IMPORTER_BENCH_TOOL_PROCESS_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "utils/bench/bench_support.h"

extern char** environ;

namespace core2 {
namespace bench {

// Runs `argv` (its first entry the program) with standard output written
// to `output` ("" discards it) and standard error discarded; the seconds
// from spawn to exit. `status` is the exit status, -1 when the program did
// not start or did not exit by itself.
inline double run_process(const std::vector<std::string>& argv, const std::string& output,
                          int& status) {
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  for (std::string& a : copies) args.push_back(&a[0]);
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  status = -1;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 0;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const double took = seconds_since(start);
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return took;
}

// The library_import tool to run: HV_LIBRARY_IMPORT, else `built`.
inline std::string library_import_tool(const char* built) {
  const char* other = std::getenv("HV_LIBRARY_IMPORT");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(built);
}

// The number of songs a library_import run printed ("... holds N
// songs") into the file `output`, -1 when it printed none.
inline long long library_import_songs(const std::string& output) {
  std::ifstream in(output);
  long long songs = -1;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.rfind(" holds ");
    if (at != std::string::npos) songs = std::atoll(line.c_str() + at + 7);
  }
  return songs;
}

// The first import of `music` by the library_import tool `tool`, as a
// whole process, into the new data folder `data` (removed first and
// after; the tool's output stays beside it, `data` and ".out"): its
// seconds, or -1 (with a line saying why) when it failed or did not store
// `count` songs.
inline double timed_first_import(const std::string& tool, const boost::filesystem::path& data,
                                 const boost::filesystem::path& music, int count) {
  boost::filesystem::remove_all(data);
  const std::string output = data.string() + ".out";
  int status = -1;
  const double took = run_process({tool, data.string(), music.string()}, output, status);
  const long long songs = library_import_songs(output);
  boost::filesystem::remove_all(data);
  if (status != 0 || songs != count) {
    std::printf("%s %s: exit status %d, %lld songs stored of %d (see %s)\n", tool.c_str(),
                music.c_str(), status, songs, count, output.c_str());
    return -1;
  }
  return took;
}

// The one-minute load average, -1 when it cannot be read.
inline double load_average() {
  double one = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = -1;
    std::fclose(f);
  }
  return one;
}

// The median (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_BENCH_TOOL_PROCESS_H_
