// Speed goals of the library database and the settings store.
//
//   BM_InsertSongs/triggers:1  20,000 songs with their artists, albums,
//       genre sets, artworks, one in ten remote, after a synchronisation (so
//       the change log is written), inserted through the row layer in
//       transactions of 100 into an on-disk WAL library: every trigger
//       fires. Goal: at most 2 s. triggers:0 is the baseline, the same
//       inserts into a library built without triggers.
//   BM_GetPersistedSetting     settings_store::get_string of a persisted
//       key, read from the database on every call (the statement each
//       thread prepared once, run and reset), by 1 and by 8 threads at once.
//       Goals: median at most 20 us a call (counter median_us; p90_us shows
//       the tail), and by 8 threads at most twice the time of BM_RawSelect,
//       the baseline: the same SELECT prepared once a thread and only run,
//       on the same connections, without the store.
//   BM_GetMemorySetting        a memory-only key, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/db_schema.h"
#include "dbschema/kv_store.h"
#include "orm/dbo.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kSongs = 20000;
constexpr int kBatch = 100;

// The core started on a library of its own; made by the first benchmark
// that asks. Returns the persisted key the settings benchmarks read.
const std::string& settings_key() {
  static core2::testing::temp_dir dir;
  static const std::string key = [] {
    core2::settings_store& s = core2::settings_store::instance();
    s.set_string(core2::settings_keys::db_file_name, dir.file("harmovanta.db"), false);
    s.set_string(core2::settings_keys::device_id, "Bench Desktop", true);
    s.set_string(core2::settings_keys::play_queue_playlist_name, "Play Queue", false);
    return std::string(core2::settings_keys::device_id);
  }();
  return key;
}

// Each run inserts into a new library, built beforehand on a connection of
// its own and then written through a connection of the manager, as the
// importers write.
void BM_InsertSongs(benchmark::State& state) {
  const bool triggers = state.range(0) != 0;
  settings_key();
  core2::dbo_manager& manager = core2::dbo_manager::instance();
  for (auto _ : state) {
    state.PauseTiming();
    core2::testing::temp_dir dir;
    const std::string path = dir.file("library.db");
    core2::bench::library_refs refs;
    {
      orm::proxied_dbo<orm::sqlite_copy_proxy> builder(-1, path, false, 60000);
      const bool built = triggers ? core2::db_schema::create(builder, std::string("bench"), 2)
                                  : core2::db_schema::create_plain(builder);
      if (!built || !core2::bench::make_references(builder, core2::bench::library_shape(kSongs),
                                                   true, refs)) {
        state.SkipWithError("cannot build the library");
        break;
      }
    }
    const int id = manager.add_database(path);
    orm::dbo& db = manager.dbo(id);
    state.ResumeTiming();

    const bool inserted = core2::bench::insert_songs(db, refs, "bench", 0, kSongs, kBatch);

    state.PauseTiming();
    std::int64_t logged = -1;  // a count that fails is a missed song
    orm::ignore(
        db.select_first_int64("SELECT count(*) FROM change_log WHERE cl_object_type = 3", logged),
        "-1 is reported as missed songs");
    manager.remove_database(id);
    if (!inserted) {
      state.SkipWithError("insert failed");
      break;
    }
    if (triggers && logged != kSongs) {
      state.SkipWithError("the change log missed songs");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["songs_per_s"] =
      benchmark::Counter(static_cast<double>(kSongs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertSongs)
    ->ArgName("triggers")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Runs `read` once an iteration, timing each call; reports the median and
// the 90th percentile of the calls of each thread.
template <typename Read>
void timed_reads(benchmark::State& state, Read read) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = clock_type::now();
    benchmark::DoNotOptimize(read());
    micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double share) {
    return micros[static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1))];
  };
  state.counters["median_us"] = benchmark::Counter(at(0.5), benchmark::Counter::kAvgThreads);
  state.counters["p90_us"] = benchmark::Counter(at(0.9), benchmark::Counter::kAvgThreads);
}

void BM_GetPersistedSetting(benchmark::State& state) {
  const std::string& key = settings_key();
  core2::settings_store& s = core2::settings_store::instance();
  timed_reads(state, [&] { return s.get_string(key); });
  if (s.get_string(key) != "Bench Desktop") state.SkipWithError("wrong value");
}
BENCHMARK(BM_GetPersistedSetting)->Threads(1)->Threads(8)->UseRealTime();

void BM_RawSelect(benchmark::State& state) {
  const std::string& key = settings_key();
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  orm::sqlite3stmt stmt(db.db(), core2::kSelectKvValueSql);
  timed_reads(state, [&] {
    std::string value;
    stmt.bind_string(1, key);
    if (stmt.step() == SQLITE_ROW) stmt.get_string(0, value);
    stmt.reset();
    return value;
  });
}
BENCHMARK(BM_RawSelect)->Threads(1)->Threads(8)->UseRealTime();

void BM_GetMemorySetting(benchmark::State& state) {
  settings_key();
  core2::settings_store& s = core2::settings_store::instance();
  timed_reads(state, [&] { return s.get_string(core2::settings_keys::play_queue_playlist_name); });
}
BENCHMARK(BM_GetMemorySetting)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
