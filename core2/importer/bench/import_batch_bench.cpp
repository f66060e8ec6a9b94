// Cost of writing an importer batch of changed songs row by row.
//
//   BM_UpdateBatch  update_and_insert_songs_command over 100 changed songs
//       of a 1,000-song library (logged out, so nothing is sent). Each row
//       is written with its own savepoint, its sync point first and then
//       the rest of the row, so that a failed row is skipped whole and the
//       counters move once. guarded:1 measures the command; guarded:0 is
//       the baseline: the same rows written by one update_all in one
//       transaction. Goal: counter `ratio` (command time / baseline time)
//       at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "importer/insert_songs_command.h"
#include "orm/transaction.h"
#include "utils/assertion.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kLibrary = 1000;
constexpr int kBatch = 100;

std::vector<core2::song> batch(int round) {
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  std::vector<core2::song> rows;
  HV_ASSERT(
      db.select_list("SELECT * FROM songs WHERE song_id % 10 = 0 ORDER BY song_id", rows).got());
  for (core2::song& s : rows) s.song_title = "title " + std::to_string(round);
  return rows;
}

double run_command(int round) {
  const std::vector<core2::song> rows = batch(round);
  const auto start = clock_type::now();
  core2::update_and_insert_songs_command(rows, {}, core2::import_progress_callback(),
                                         core2::didDefault)
      .execute();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double run_baseline(int round) {
  std::vector<core2::song> rows = batch(round);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  const auto start = clock_type::now();
  {
    orm::transaction t(db);
    HV_ASSERT(db.update_all(rows).got());
  }
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_UpdateBatch(benchmark::State& state) {
  static core2::testing::temp_dir dir;
  static bool filled = false;
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  if (!filled) {
    orm::transaction t(db);
    for (int i = 0; i < kLibrary; ++i)
      HV_ASSERT(db.run({"INSERT INTO songs (song_filename, song_title) VALUES (?, 'song')",
                        {"/m/" + std::to_string(i) + ".mp3"}})
                    .ok());
    filled = true;
  }
  const bool guarded = state.range(0) != 0;
  static int round = 0;
  double mine = 0, baseline = 0;
  for (auto _ : state) {
    const double a = run_command(++round);
    const double b = run_baseline(++round);
    mine += guarded ? a : b;
    baseline += b;
    state.SetIterationTime(guarded ? a : b);
  }
  state.counters["ratio"] = mine / baseline;
  state.counters["us_per_song"] =
      benchmark::Counter(mine * 1e6 / kBatch, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateBatch)
    ->ArgName("guarded")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
