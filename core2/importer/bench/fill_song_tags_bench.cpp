// Speed goal of storing tags.
//
//   BM_StoreTags  fill_song_tags_base::store of 1,000 songs (100 albums of
//       10 songs, each album with its own artist, artwork and genre text)
//       into a library that already holds every row, in one write
//       transaction, per song. ordered:1 stores the songs album by album,
//       as a folder walk meets them, so the filler's cached rows spare the
//       artist, album and artwork lookups of nine songs in ten. ordered:0
//       is the baseline: the songs interleaved so that no two consecutive
//       songs share anything, and every song costs its three lookups. Goal:
//       counter `ratio` (ordered time / interleaved time) at most 0.7 (the
//       genre set is resolved for every song either way).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "importer/fill_song_tags.h"
#include "orm/transaction.h"
#include "utils/testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kAlbums = 100;
constexpr int kSongsPerAlbum = 10;

class given_tags final : public core2::fill_song_tags_base {
 public:
  given_tags() : fill_song_tags_base(core2::didDefault) {}
  void fill(core2::song&) override {}
};

struct one_song {
  core2::artist ar;
  core2::album al;
  core2::artwork aw;
  std::string genre;
};

std::vector<one_song> songs(bool ordered) {
  std::vector<one_song> out;
  for (int i = 0; i < kAlbums * kSongsPerAlbum; ++i) {
    const int a = ordered ? i / kSongsPerAlbum : i % kAlbums;
    one_song s;
    s.ar.artist_name = "Artist " + std::to_string(a);
    s.al.album_name = "Album " + std::to_string(a);
    s.al.album_artist_name = s.ar.artist_name;
    s.aw.artwork_filename = "/artworks/" + std::to_string(a) + ".jpg";
    s.genre = "rock/genre " + std::to_string(a % 7);
    out.push_back(s);
  }
  return out;
}

// Seconds to store every song of `list` with a new filler.
double store_all(const std::vector<one_song>& list) {
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  given_tags filler;
  const auto start = clock_type::now();
  {
    orm::transaction t(db);
    for (one_song s : list) {
      core2::song row;
      row.song_title = "title";
      filler.store(row, s.ar, s.al, s.aw, s.genre);
      benchmark::DoNotOptimize(row);
    }
  }
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_StoreTags(benchmark::State& state) {
  static core2::testing::temp_dir dir;
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  const std::vector<one_song> ordered = songs(true);
  const std::vector<one_song> interleaved = songs(false);
  store_all(ordered);  // every row exists from here on
  const bool measure_ordered = state.range(0) != 0;
  double mine = 0, baseline = 0;
  for (auto _ : state) {
    const double a = store_all(ordered);
    const double b = store_all(interleaved);
    mine += measure_ordered ? a : b;
    baseline += b;
    state.SetIterationTime(measure_ordered ? a : b);
  }
  state.counters["ratio"] = mine / baseline;
  state.counters["us_per_song"] = benchmark::Counter(mine * 1e6 / (kAlbums * kSongsPerAlbum),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoreTags)
    ->ArgName("ordered")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
