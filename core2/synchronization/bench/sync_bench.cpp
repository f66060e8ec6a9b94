// sync_bench: the two syncs whose speed matters, each beside baselines run
// on the same machine in the same run (the ratios are the figures to
// watch: the machine may be shared, so absolute times are noisy).
//
//   first sync   a library of 100,000 songs pulled into an empty one
//                (N = 0): the diff (a full copy through the backup API),
//                the merge, their sum (goal: at most 10 s), the peak
//                memory, and the longest time the backup held the serving
//                library's connection. Meanwhile a list open on the
//                receiving library moves its window of 100 rows every
//                10 ms, on a connection of its own, as the list views
//                load theirs (one statement of the rows by id): the p99
//                of a move (goal: at most 10 ms). Baselines: a plain copy
//                of the library file, the plain insertion of the same
//                songs with the library's triggers (the floor of any
//                merge that stores them one by one), and the same merge
//                with every song stored through the per-row triggers (the
//                merge stores large batches in bulk).
//   incremental  500 edited, 100 deleted and 100 new songs and 10 new
//                playlists pulled into the library of 100,000 songs the
//                first sync made (goal: the merge under 1.5 s); baseline:
//                one sorted read of every song's tag key on the receiving
//                library (the floor of the merge walk).
//
//   sync_bench [songs]   (100,000 when not given)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "music_library/playlists.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/tests/sync_device.h"
#include "utils/assertion.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

using namespace core2;
using namespace core2::testing;
using clock_type = std::chrono::steady_clock;

using core2::bench::milliseconds_since;

struct timed_pull {
  double diff_ms = 0;
  double merge_ms = 0;
  int diff = 0;
  merge_summary summary;
};

timed_pull pull_timed(sync_device& self, sync_device& peer, const std::string& folder,
                      std::size_t bulk_threshold = db_merger::kBulkThreshold) {
  timed_pull result;
  const std::string path = folder + "/bench.send";
  boost::system::error_code ignored;
  boost::filesystem::remove(path, ignored);
  auto start = clock_type::now();
  result.diff = db_diff(peer.db(), path, self.remote_position_of(peer), false);
  result.diff_ms = milliseconds_since(start);
  if (result.diff > 0) {
    start = clock_type::now();
    received_database src(path, false);
    db_merger merger(src, self.db(), std::nullopt, false);
    merger.set_bulk_threshold(bulk_threshold);
    merger.run();
    result.summary = merger.summary();
    result.merge_ms = milliseconds_since(start);
  }
  boost::filesystem::remove(path, ignored);
  return result;
}

// A list open on a library: every 10 ms it moves its window of 100 rows
// to a random place of its id list (the song rows with their artist and
// album, by id, in one statement prepared once), on a connection of its
// own; the id list is read again every 100 moves (a second). Times every move.
class open_list {
 public:
  explicit open_list(const std::string& path) : _thread([this, path] { run(path); }) {}
  ~open_list() { stop(); }

  void stop() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }
  // The p99 of the window moves, in ms; their number in `moves`.
  double p99_ms(std::size_t& moves) {
    stop();
    moves = _moves_ms.size();
    if (_moves_ms.empty()) return 0;
    std::sort(_moves_ms.begin(), _moves_ms.end());
    return _moves_ms[std::min(_moves_ms.size() - 1, _moves_ms.size() * 99 / 100)];
  }

 private:
  static constexpr int kWindow = 100;

  void run(const std::string& path) {
    auto db = open_library(path);
    std::string sql =
        "SELECT songs.*, artists.*, albums.* FROM songs LEFT JOIN artists ON songs.song_artist_id "
        "= artists.artist_id LEFT JOIN albums ON songs.song_album_id = albums.album_id WHERE "
        "songs.song_id IN (?";
    for (int i = 1; i < kWindow; ++i) sql += ",?";
    sql += ")";
    orm::sqlite3stmt window(db->db(), sql);
    orm::sqlite3stmt list(db->db(), "SELECT song_id FROM songs ORDER BY song_title COLLATE NOCASE");
    std::vector<std::int64_t> ids;
    std::mt19937 random(7);
    for (int move = 0; !_stop; ++move) {
      const auto due = clock_type::now() + std::chrono::milliseconds(10);
      if (move % 100 == 0) {
        orm::statement_reset after_use(list);
        ids.clear();
        while (list.step() == SQLITE_ROW) ids.push_back(list.column_int64(0));
      }
      if (!ids.empty()) {
        const std::size_t first = random() % ids.size();
        const auto start = clock_type::now();
        {
          orm::statement_reset after_use(window);
          for (int i = 0; i < kWindow; ++i)
            window.bind_int64(i + 1, first + i < ids.size() ? ids[first + i] : -1);
          while (window.step() == SQLITE_ROW) {
          }
        }
        _moves_ms.push_back(milliseconds_since(start));
      }
      std::this_thread::sleep_until(due);
    }
  }

  std::atomic<bool> _stop{false};
  std::vector<double> _moves_ms;
  std::thread _thread;
};

void first_sync(const std::string& folder, int songs, sync_device& server, sync_device& empty) {
  // Baseline: the same songs inserted plainly, with the library's triggers.
  double insert_ms = 0;
  {
    sync_device plain(folder + "/plain.db", "store-plain");
    const auto start = clock_type::now();
    fill_library(plain, songs);
    insert_ms = milliseconds_since(start);
  }
  fill_library(server, songs);
  HV_ASSERT(server.db().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());

  // Baseline: the same merge storing every song through the per-row
  // triggers.
  double per_row_ms = 0;
  {
    sync_device per_row(folder + "/per_row.db", "store-per-row");
    per_row_ms = pull_timed(per_row, server, folder, SIZE_MAX).merge_ms;
  }

  auto start = clock_type::now();
  boost::filesystem::copy_file(server.path(), folder + "/copy.db",
                               boost::filesystem::copy_option::overwrite_if_exists);
  const double copy_ms = milliseconds_since(start);

  const long peak_before = bench::peak_kb();
  open_list list(empty.path());
  const timed_pull pull = pull_timed(empty, server, folder);
  std::size_t moves = 0;
  const double p99 = list.p99_ms(moves);
  const long peak_after = bench::peak_kb();
  const double sum = pull.diff_ms + pull.merge_ms;
  std::printf("first sync of %d songs into an empty library\n", songs);
  std::printf("  diff (full copy)  %9.1f ms\n", pull.diff_ms);
  std::printf("  merge             %9.1f ms  (%d songs added)\n", pull.merge_ms,
              pull.summary.songs_added);
  std::printf("  sum               %9.1f ms  (goal <= 10000 ms)\n", sum);
  std::printf("  backup held the serving connection for %.1f ms\n", last_backup_hold_us() / 1000.0);
  std::printf("  peak memory       %ld kB (%+ld kB over the set-up)\n", peak_after,
              peak_after - peak_before);
  std::printf("  window moves of an open list meanwhile: p99 %.2f ms of %zu (goal <= 10 ms)\n", p99,
              moves);
  std::printf("  baseline: file copy %.1f ms; sum / baseline = %.1f\n", copy_ms,
              copy_ms > 0 ? sum / copy_ms : 0.0);
  std::printf("  baseline: plain insertion %.1f ms; merge / baseline = %.2f\n", insert_ms,
              insert_ms > 0 ? pull.merge_ms / insert_ms : 0.0);
  std::printf(
      "  baseline: the merge through the per-row triggers %.1f ms; merge / baseline = %.2f\n",
      per_row_ms, per_row_ms > 0 ? pull.merge_ms / per_row_ms : 0.0);
}

// The peer's changes of the incremental round: 500 edited songs, 100
// deleted, 100 new ones and 10 new playlists of 3 songs each.
void change_peer(sync_device& server, int songs) {
  orm::dbo& db = server.db();
  orm::transaction t(db);
  const int step = std::max(2, songs / 600);
  HV_ASSERT(db.exec("UPDATE songs SET song_year = 1999 WHERE song_id IN (SELECT song_id FROM songs "
                    "WHERE song_id % " +
                    std::to_string(step) + " = 0 LIMIT 500)")
                .ok());
  HV_ASSERT(
      db.exec("DELETE FROM songs WHERE song_id IN (SELECT song_id FROM songs WHERE song_id % " +
              std::to_string(step) + " = 1 LIMIT 100)")
          .ok());
  orm::sqlite3stmt song(
      db.db(),
      "INSERT INTO songs (song_server_id, song_filename, song_content_hash, song_title, "
      "song_tag_state, song_duration) VALUES (?, ?, ?, ?, 1, 180000)");
  for (int i = 0; i < 100; ++i) {
    orm::statement_reset after_use(song);
    song.bind_string(1, test_server_id(static_cast<std::uint32_t>(songs + i + 1), 0x700));
    song.bind_string(2, "/music/new-" + std::to_string(i) + ".mp3");
    song.bind_int(3, 900000 + i);
    song.bind_string(4, "New title " + std::to_string(i));
    HV_ASSERT(song.step() == SQLITE_DONE);
  }
  for (int p = 0; p < 10; ++p) {
    const std::int64_t id =
        find_or_create_playlist(db, "Bench " + std::to_string(p), false, false, false);
    insert_playlist_songs(db, id, {2 + p * 10, 4 + p * 10, 6 + p * 10}, 0);
  }
}

void incremental_sync(const std::string& folder, int songs, sync_device& server,
                      sync_device& library) {
  change_peer(server, songs);

  auto start = clock_type::now();
  std::int64_t keys = 0;
  {
    orm::sqlite3stmt read(library.db().db(),
                          "SELECT (COALESCE(const_songs.song_title, '') || "
                          "COALESCE(artists.artist_name, '')) AS k FROM const_songs LEFT JOIN "
                          "artists ON const_songs.song_artist_id = artists.artist_id ORDER BY k "
                          "COLLATE NOCASE");
    while (read.step() == SQLITE_ROW) ++keys;
  }
  const double baseline_ms = milliseconds_since(start);

  const timed_pull pull = pull_timed(library, server, folder);
  const merge_summary& s = pull.summary;
  std::printf(
      "incremental sync of 500 edits, 100 deletions, 100 new songs and 10 playlists into %lld "
      "songs\n",
      static_cast<long long>(keys));
  std::printf("  diff              %9.1f ms  (%d change-log rows)\n", pull.diff_ms, pull.diff);
  std::printf(
      "  merge             %9.1f ms  (goal < 1500 ms; %d updated, %d deleted, %d added, %d "
      "playlists)\n",
      pull.merge_ms, s.songs_updated, s.songs_deleted, s.songs_added, s.playlists_changed);
  std::printf("  baseline: one sorted read of %lld tag keys %.1f ms; merge / baseline = %.1f\n",
              static_cast<long long>(keys), baseline_ms,
              baseline_ms > 0 ? pull.merge_ms / baseline_ms : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (songs < 1000 || songs > 1000000) {
    std::fprintf(stderr, "usage: %s [songs, 1000 to 1000000]\n", argv[0]);
    return 2;
  }
  temp_dir dir;
  const std::string folder = dir.path().string();
  sync_device server(folder + "/server.db", "store-b");
  sync_device library(folder + "/library.db", "store-a");
  first_sync(folder, songs, server, library);
  incremental_sync(folder, songs, server, library);
  return 0;
}
