// The library's search at 100,000 songs, through the search index manager
// and the library facade: a synthetic library (the fuzzy benchmark's seeded
// one) is written into a real library database, then
//   - the whole rebuild from the library, queries included, against the
//     engine building the same texts from memory (goal 1.5 s, 300 MB peak);
//   - the cancel latency: stop() during a build (goal 100 ms);
//   - the search latency through the facade per query class, p50 and p99,
//     next to the engine's own reader on the same files in the same run
//     (goal: the facade adds at most 10% at the median);
//   - the ranking shares of the facade's results.
//
//   search_bench [songs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "fuzzy/bench/bench_support.h"
#include "fuzzy/bench/query_sets.h"
#include "fuzzy/bench/synthetic_library.h"
#include "fuzzy/text_normalization.h"
#include "music_library/bench/bench_library.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/data_folder.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using bench::milliseconds_since;
using fuzzy_bench::library_row;
using fuzzy_bench::percentile;

constexpr std::uint8_t kMask = 47;

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// Writes the synthetic library into the database and answers the rows as
// the database holds them (names that differ only in letter case are one
// artist, playlist or genre there).
bool write_library(std::size_t songs, std::vector<library_row>& rows) {
  std::vector<fuzzy_bench::song_parts> parts;
  const std::vector<library_row> made = fuzzy_bench::make_library(songs, 20260101, &parts);
  orm::dbo& db = dbo_manager::instance().dbo();
  orm::transaction t(db);
  std::map<std::uint32_t, std::string> artist_names, album_names, album_artists;
  std::map<std::string, std::uint32_t> artist_by_name;
  std::map<std::pair<int, std::string>, bool> seen;  // (kind, normalised name)
  std::map<std::uint32_t, std::uint32_t> artist_id;  // made id -> stored id
  orm::sqlite3stmt artist(db.db(), "INSERT INTO artists (artist_id, artist_name) VALUES (?, ?)");
  orm::sqlite3stmt album(db.db(),
                         "INSERT INTO albums (album_id, album_name, album_artist_name) "
                         "VALUES (?, ?, ?)");
  orm::sqlite3stmt playlist(db.db(),
                            "INSERT INTO playlists (playlist_id, playlist_name) VALUES (?, ?)");
  orm::sqlite3stmt genre(db.db(), "INSERT INTO genres (genre_id, genre_name) VALUES (?, ?)");
  orm::sqlite3stmt song(db.db(),
                        "INSERT INTO songs (song_id, song_filename, song_title, song_artist_id, "
                        "song_album_id) VALUES (?, ?, ?, ?, ?)");
  auto run = [](orm::sqlite3stmt& stmt) {
    const bool ok = stmt.step() == SQLITE_DONE;
    stmt.reset();
    return ok;
  };
  for (const library_row& row : made) {
    if (row.kind == search_kind_album_artist) album_artists[row.id] = row.text;
  }
  for (const library_row& row : made) {
    const std::string key = simstring::normalise_text(row.text);
    switch (row.kind) {
      case search_kind_artist: {
        auto found = artist_by_name.find(key);
        if (found != artist_by_name.end()) {
          artist_id[row.id] = found->second;
          continue;
        }
        artist_by_name[key] = row.id;
        artist_id[row.id] = row.id;
        artist_names[row.id] = row.text;
        artist.bind_int64(1, row.id);
        artist.bind_string(2, row.text);
        if (!run(artist)) return false;
        rows.push_back(row);
        break;
      }
      case search_kind_album: {
        album.bind_int64(1, row.id);
        album.bind_string(2, row.text);
        auto aa = album_artists.find(row.id);
        if (aa != album_artists.end()) {
          album.bind_string(3, aa->second);
          rows.push_back({search_kind_album_artist, row.id, aa->second});
        } else {
          album.bind_null(3);
        }
        album_names[row.id] = row.text;
        if (!run(album)) return false;
        rows.push_back(row);
        break;
      }
      case search_kind_playlist:
      case search_kind_genre: {
        if (!seen.emplace(std::make_pair(row.kind, key), true).second) continue;
        orm::sqlite3stmt& stmt = row.kind == search_kind_playlist ? playlist : genre;
        stmt.bind_int64(1, row.id);
        stmt.bind_string(2, row.text);
        if (!run(stmt)) return false;
        rows.push_back(row);
        break;
      }
      default:
        break;
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const fuzzy_bench::song_parts& p = parts[i];
    const std::uint32_t stored_artist = artist_id[p.artist];
    song.bind_int64(1, static_cast<std::int64_t>(i + 1));
    song.bind_string(2, "/music/" + std::to_string(i + 1) + ".mp3");
    song.bind_string(3, p.title);
    song.bind_int64(4, stored_artist);
    song.bind_int64(5, p.album);
    if (!run(song)) return false;
    rows.push_back({search_kind_song, static_cast<std::uint32_t>(i + 1),
                    p.title + " " + artist_names[stored_artist] + " " + album_names[p.album]});
  }
  return t.commit().ok();
}

struct latency {
  std::vector<double> engine, facade;
};

int run(std::size_t songs) {
  testing::temp_dir dir;
  const boost::filesystem::path root = dir.path();
  bench::use_data_folder(root);
  const std::string master =
      (root / data_folder::search_dir / data_folder::search_index_file).string();

  std::vector<library_row> rows;
  auto start = std::chrono::steady_clock::now();
  if (!write_library(songs, rows)) {
    std::fprintf(stderr, "search_bench: cannot write the library\n");
    return 1;
  }
  const double fill_s = milliseconds_since(start) / 1000;

  fuzzy_manager& manager = fuzzy_manager::instance();
  const bench::peak_memory memory;
  const bool peak_known = memory.reset();
  start = std::chrono::steady_clock::now();
  manager.rebuild();
  manager.wait_until_idle(std::chrono::minutes(5));
  const double rebuild_ms = milliseconds_since(start);
  const double peak_mb = memory.rise_mb();

  // Baseline (after the rebuild, so that its memory does not hide the
  // rebuild's peak): the engine building the same texts from memory.
  start = std::chrono::steady_clock::now();
  const fuzzy_bench::build_stats engine_build =
      fuzzy_bench::build_index(dir.file("engine.dat"), rows);
  const double engine_ms = milliseconds_since(start);
  if (!engine_build.ok) {
    std::fprintf(stderr, "search_bench: the engine build failed\n");
    return 1;
  }

  // Cancel latency: stop() at several points of a build.
  double cancel_max = 0, cancel_sum = 0;
  const int delays[] = {5, 50, 150, 300, 600};
  for (int delay : delays) {
    manager.rebuild();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    start = std::chrono::steady_clock::now();
    manager.stop();
    const double ms = milliseconds_since(start);
    cancel_max = std::max(cancel_max, ms);
    cancel_sum += ms;
  }
  manager.rebuild();  // a complete index for the searches
  manager.wait_until_idle(std::chrono::minutes(5));

  std::printf("search through the library: %zu songs, %zu texts (library written in %.1f s)\n",
              songs, rows.size(), fill_s);
  std::printf("%-24s %9.0f ms   goal <= 1500 ms  %-7s engine from memory %.0f ms, ratio %.2f\n",
              "rebuild from the library", rebuild_ms, verdict(rebuild_ms <= 1500), engine_ms,
              rebuild_ms / engine_ms);
  bool all_ok = rebuild_ms <= 1500 && cancel_max <= 100;
  if (peak_known) {
    std::printf("%-24s %9.1f MB   goal <= 300 MB   %s\n", "rebuild peak memory", peak_mb,
                verdict(peak_mb <= 300));
    all_ok = all_ok && peak_mb <= 300;
  }
  std::printf("%-24s %9.2f ms   goal <= 100 ms   %-7s (worst of %zu; mean %.2f ms)\n",
              "cancel latency", cancel_max, verdict(cancel_max <= 100), std::size(delays),
              cancel_sum / std::size(delays));

  std::mt19937 rng(7);
  const std::vector<fuzzy_bench::query_set> sets = fuzzy_bench::make_queries(rows, rng);
  collections_manager& facade = collections_manager::instance();
  facade.open_search_index();
  simstring::word_splitter splitter(" \t\r\n");
  simstring::sentence_reader engine(master, splitter);
  auto facade_search = [&](const std::string& q, int* hits) {
    search_result_t codes;
    search_result_by_type_t by_kind;
    const auto t0 = std::chrono::steady_clock::now();
    *hits = facade.search(q, codes, by_kind, kMask);
    return milliseconds_since(t0);
  };
  int hits;
  for (const auto& set : sets) {
    for (const std::string& q : set.queries) {
      fuzzy_bench::timed_search(engine, q, kMask, &hits);
      facade_search(q, &hits);
      if (hits < 0) {
        std::fprintf(stderr, "search_bench: the facade's search failed (%d)\n", hits);
        return 1;
      }
    }
  }
  std::printf("%-24s %6s %10s %10s %10s %10s %8s %8s\n", "warm queries", "n", "engine p50",
              "facade p50", "engine p99", "facade p99", "p50 +%", "p99 +%");
  for (const auto& set : sets) {
    latency l;
    // In turns, each first every other time: the second of a pair finds
    // the caches warmed by the first.
    for (std::size_t i = 0; i < set.queries.size(); ++i) {
      const std::string& q = set.queries[i];
      if (i % 2 == 0) {
        l.engine.push_back(fuzzy_bench::timed_search(engine, q, kMask, &hits));
        l.facade.push_back(facade_search(q, &hits));
      } else {
        l.facade.push_back(facade_search(q, &hits));
        l.engine.push_back(fuzzy_bench::timed_search(engine, q, kMask, &hits));
      }
    }
    const double e50 = percentile(l.engine, 50), f50 = percentile(l.facade, 50);
    const double e99 = percentile(l.engine, 99), f99 = percentile(l.facade, 99);
    const double added50 = (f50 / e50 - 1) * 100, added99 = (f99 / e99 - 1) * 100;
    all_ok = all_ok && added50 <= 10;
    std::printf("%-24s %6zu %10.3f %10.3f %10.3f %10.3f %7.1f%% %7.1f%% %s\n", set.name.c_str(),
                set.queries.size(), e50, f50, e99, f99, added50, added99, verdict(added50 <= 10));
  }

  all_ok = fuzzy_bench::report_ranking(
               sets,
               [&](const std::string& q, search_result_t& codes) {
                 search_result_by_type_t by_kind;
                 facade.search(q, codes, by_kind, kMask);
               },
               fuzzy_bench::words_by_code(rows)) &&
           all_ok;
  facade.close_search_index();
  manager.stop();
  std::printf("%s\n", all_ok ? "all goals met" : "some goals MISSED");
  return 0;
}

}  // namespace
}  // namespace core2

int main(int argc, char** argv) {
  const long songs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  if (songs <= 0 || songs >= (1 << 24)) {
    std::fprintf(stderr, "usage: search_bench [songs, below 16777216]\n");
    return 2;
  }
  return core2::run(static_cast<std::size_t>(songs));
}
