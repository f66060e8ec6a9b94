// Speed goals of the cached collections on a library of 100,000 songs
// (10,000 albums, 2,500 artists, 30 genre sets; one song in ten remote).
//
//   build     collections_manager::all_songs(mode_every_row): the id query of every song
//             by title and the first window. Goal: at most 200 ms.
//   window    p99 of 1,000 window loads at random rows: of all songs (goal
//             at most 10 ms) and of all albums, whose row select joins and
//             groups the album's songs (goal at most 20 ms).
//   requery   collections_manager::requery_collections over 8 open
//             collections, until the re-query thread is done (songs, artists, albums, genres,
//             playlists, the songs of an album and of an artist, the albums of an artist). Goal: at
//             most 500 ms.
//
// Beside each figure stands its baseline in the same run: the same SQL run
// through a raw SQLite statement that only steps (and, for the id query,
// reads column 0), so the ratio shows what the collection adds. The
// program prints the figures and exits with status 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bench/synthetic_library.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/bench/bench_library.h"
#include "music_library/bench/bench_report.h"
#include "music_library/collection_queries.h"
#include "music_library/collection_refresh.h"
#include "music_library/collections_manager.h"
#include "utils/testing/temp_dir.h"

namespace {

using core2::bench::clock_type;
using core2::bench::milliseconds_since;
using core2::bench::report;
constexpr int kSongs = 100000;

double best_of(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = clock_type::now();
    f();
    best = std::min(best, milliseconds_since(start));
  }
  return best;
}

double p99(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[static_cast<std::size_t>(times.size() * 0.99)];
}

// Steps `sql` on the raw handle with `ids` bound to its placeholders (the
// rest -1); with `read0`, reads column 0 of every row.
void raw_run(orm::dbo& db, const std::string& sql, const std::vector<std::uint32_t>& ids,
             int placeholders, bool read0) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db.db().handle(), sql.c_str(), -1, &stmt, nullptr);
  for (int i = 0; i < placeholders; ++i)
    sqlite3_bind_int64(stmt, i + 1, i < static_cast<int>(ids.size()) ? ids[i] : -1);
  volatile std::int64_t sink = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    if (read0) sink = sink + sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
}

std::string window_sql(const char* select, const char* column, const char* suffix) {
  std::string sql = std::string(select) + " WHERE " + column + " IN (?";
  for (int i = 1; i < 100; ++i) sql += ",?";
  return sql + ") " + suffix;
}

// p99 of window loads at random rows of `c`, and of the raw statement over
// the same windows.
template <typename C>
std::pair<double, double> window_p99(C& c, const std::string& raw_sql, orm::dbo& db) {
  std::mt19937 random(7);
  std::vector<double> times, raw;
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t index = random() % c.count();
    auto start = clock_type::now();
    c.load(index);
    times.push_back(milliseconds_since(start));
    std::vector<std::uint32_t> ids;
    const std::uint32_t first = c.window_start();
    for (std::uint32_t k = first; k < first + static_cast<std::uint32_t>(c.size()); ++k)
      ids.push_back(c.id_at(k));
    start = clock_type::now();
    raw_run(db, raw_sql, ids, 100, false);
    raw.push_back(milliseconds_since(start));
  }
  return {p99(times), p99(raw)};
}

}  // namespace

int main() {
  core2::testing::temp_dir dir;
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  core2::bench::library_refs refs;
  const auto fill_start = clock_type::now();
  if (!core2::bench::make_references(db, core2::bench::library_shape(kSongs), true, refs) ||
      !core2::bench::insert_songs(db, refs, "bench", 0, kSongs, 1000)) {
    std::fprintf(stderr, "cannot fill the library\n");
    return 2;
  }
  std::printf("library of %d songs filled in %.0f ms\n", kSongs, milliseconds_since(fill_start));
  core2::collections_manager& library = core2::collections_manager::instance();
  bool ok = true;

  const std::string id_query =
      "SELECT song_id, song_title FROM songs ORDER BY songs.song_title COLLATE NOCASE";
  const std::string song_window = window_sql(core2::collection_sql::song_select, "song_id", "");
  const double build = best_of(5, [&] { library.all_songs(core2::mode_every_row); });
  const double build_raw = best_of(5, [&] {
    raw_run(db, id_query, {}, 0, true);
    std::vector<std::uint32_t> first;
    for (std::uint32_t i = 1; i <= 100; ++i) first.push_back(i);
    raw_run(db, song_window, first, 100, false);
  });
  ok &= report("build all_songs", build, build_raw, 200);

  auto songs = library.all_songs(core2::mode_every_row);
  const auto song_p99 = window_p99(*songs, song_window, db);
  ok &= report("window p99, songs", song_p99.first, song_p99.second, 10);
  auto albums = library.albums(core2::mode_every_row);
  const auto album_p99 = window_p99(*albums,
                                    window_sql(core2::collection_sql::album_select, "album_id",
                                               core2::collection_sql::album_suffix),
                                    db);
  ok &= report("window p99, albums", album_p99.first, album_p99.second, 20);

  std::vector<std::unique_ptr<core2::cached_collection_base>> open;
  open.push_back(std::move(songs));
  open.push_back(std::move(albums));
  core2::bench::open_more_lists(library, refs, open);
  const double requery = best_of(3, [&] {
    library.requery_collections(false);
    core2::collection_refresh::instance().wait_until_idle(std::chrono::minutes(1));
  });
  const double requery_raw = best_of(3, [&] {
    raw_run(db, id_query, {}, 0, true);
    raw_run(db, "SELECT album_id, album_name FROM albums ORDER BY albums.album_name COLLATE NOCASE",
            {}, 0, true);
    raw_run(db,
            "SELECT artist_id, artist_name FROM artists ORDER BY artists.artist_name COLLATE "
            "NOCASE",
            {}, 0, true);
  });
  ok &= report("requery_collections, 8 open", requery, requery_raw, 500);
  open.clear();
  library.stop();
  return ok ? 0 : 1;
}
