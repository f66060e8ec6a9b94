// Cost of a log call. A disabled writer must cost one flag test and never
// format its message; compare it with an empty function call and with an
// enabled writer whose output goes to /dev/null.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "utils/log.h"

namespace {

__attribute__((noinline)) void empty_call(const char* format, int value) {
  benchmark::DoNotOptimize(format);
  benchmark::DoNotOptimize(value);
}

void BM_EmptyCallBaseline(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) empty_call("importer::run: %d files", ++i);
}
BENCHMARK(BM_EmptyCallBaseline);

void BM_DisabledWriteLog(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) core2::write_log("importer::run: %d files in %s", ++i, "/music");
}
BENCHMARK(BM_DisabledWriteLog);

void BM_EnabledWriteLogToDevNull(benchmark::State& state) {
  // Send the lines to /dev/null while measuring; the report needs stdout back.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int null_fd = open("/dev/null", O_WRONLY);
  if (saved < 0 || null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) {
    state.SkipWithError("cannot redirect stdout");
    return;
  }
  core2::enable_info_log();
  int i = 0;
  for (auto _ : state) core2::write_log("importer::run: %d files in %s", ++i, "/music");
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null_fd);
}
// Runs last: enabling the log cannot be undone.
BENCHMARK(BM_EnabledWriteLogToDevNull);

}  // namespace
