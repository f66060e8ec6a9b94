// sync_bench: the two syncs whose speed matters, each beside a baseline run
// on the same machine in the same run (the ratio is the figure to watch;
// the machine may be shared, so absolute times are noisy).
//
//   first sync   a 20,000-song library pulled into an empty one (N = 0):
//                the diff (a full copy through the backup API), the merge,
//                their sum, the peak memory, and the longest time the
//                backup held the serving library's connection; baseline: a
//                plain copy of the library file.
//   incremental  100 changed songs and 10 playlists pulled into a
//                50,000-song library; goal: the merge well under 1 s;
//                baseline: one read of every song's tag key on the
//                receiving library (the floor of the merge walk).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <boost/filesystem.hpp>

#include "music_library/playlists.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/tests/sync_device.h"
#include "utils/bench/bench_support.h"
#include "utils/testing/temp_dir.h"

namespace {

using namespace core2;
using namespace core2::testing;
using clock_type = std::chrono::steady_clock;

using core2::bench::milliseconds_since;

// `count` local songs with web-service ids, in one transaction.
void fill(sync_device& device, int count) {
  orm::dbo& db = device.db();
  orm::transaction t(db);
  orm::sqlite3stmt artist(db.db(), "INSERT INTO artists (artist_name) VALUES (?)");
  for (int i = 0; i < count / 10; ++i) {
    orm::statement_reset after_use(artist);
    artist.bind_string(1, "Artist " + std::to_string(i));
    artist.step();
  }
  orm::sqlite3stmt album(db.db(),
                         "INSERT INTO albums (album_name, album_artist_name) VALUES (?, ?)");
  for (int i = 0; i < count / 5; ++i) {
    orm::statement_reset after_use(album);
    album.bind_string(1, "Album " + std::to_string(i));
    album.bind_string(2, "Artist " + std::to_string(i / 2));
    album.step();
  }
  orm::sqlite3stmt song(
      db.db(),
      "INSERT INTO songs (song_server_id, song_filename, song_content_hash, song_title, "
      "song_artist_id, song_album_id, song_tag_state, song_track, song_disc_number, song_year, "
      "song_duration) VALUES (?, ?, ?, ?, ?, ?, 1, ?, 1, 2000, 180000)");
  for (int i = 0; i < count; ++i) {
    orm::statement_reset after_use(song);
    song.bind_string(1, test_server_id(static_cast<std::uint32_t>(i + 1),
                                       static_cast<std::uint32_t>(0x100 + i % 500)));
    song.bind_string(2, "/music/" + std::to_string(i) + ".mp3");
    song.bind_int(3, 100000 + i);
    song.bind_string(4, "Title " + std::to_string(i));
    song.bind_int64(5, 1 + (i / 10) % (count / 10));
    song.bind_int64(6, 1 + (i / 5) % (count / 5));
    song.bind_int(7, i % 12);
    song.step();
  }
}

struct timed_pull {
  double diff_ms = 0;
  double merge_ms = 0;
  int diff = 0;
  merge_summary summary;
};

timed_pull pull_timed(sync_device& self, sync_device& peer, const std::string& folder) {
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
    merger.run();
    result.summary = merger.summary();
    result.merge_ms = milliseconds_since(start);
  }
  boost::filesystem::remove(path, ignored);
  return result;
}

void first_sync(const std::string& folder) {
  sync_device server(folder + "/first-b.db", "store-b");
  sync_device empty(folder + "/first-a.db", "store-a");
  fill(server, 20000);
  server.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");

  auto start = clock_type::now();
  boost::filesystem::copy_file(server.path(), folder + "/copy.db",
                               boost::filesystem::copy_option::overwrite_if_exists);
  const double copy_ms = milliseconds_since(start);

  const long peak_before = bench::peak_kb();
  const timed_pull pull = pull_timed(empty, server, folder);
  const long peak_after = bench::peak_kb();
  const double sum = pull.diff_ms + pull.merge_ms;
  std::printf("first sync of 20,000 songs into an empty library\n");
  std::printf("  diff (full copy)  %9.1f ms\n", pull.diff_ms);
  std::printf("  merge             %9.1f ms  (%d songs added)\n", pull.merge_ms,
              pull.summary.songs_added);
  std::printf("  sum               %9.1f ms\n", sum);
  std::printf("  backup held the serving connection for %.1f ms\n", last_backup_hold_us() / 1000.0);
  std::printf("  peak memory       %ld kB (%+ld kB over the set-up)\n", peak_after,
              peak_after - peak_before);
  std::printf("  baseline: file copy %.1f ms; sum / baseline = %.1f\n", copy_ms,
              copy_ms > 0 ? sum / copy_ms : 0.0);
}

void incremental_sync(const std::string& folder) {
  sync_device server(folder + "/inc-b.db", "store-b");
  sync_device library(folder + "/inc-a.db", "store-a");
  fill(server, 50000);
  pull_timed(library, server, folder);  // the library holds all 50,000
  pull_timed(server, library, folder);  // and the server's change log records
  {
    orm::transaction t(server.db());
    server.db().exec("UPDATE songs SET song_year = 1999 WHERE song_id % 500 = 0");  // 100 songs
    for (int p = 0; p < 10; ++p) {
      const std::int64_t id =
          find_or_create_playlist(server.db(), "Bench " + std::to_string(p), false, false, false);
      insert_playlist_songs(server.db(), id, {1 + p * 10, 2 + p * 10, 3 + p * 10}, 0);
    }
  }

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
  std::printf("incremental sync of 100 songs and 10 playlists into 50,000 songs\n");
  std::printf("  diff              %9.1f ms  (%d change-log rows)\n", pull.diff_ms, pull.diff);
  std::printf("  merge             %9.1f ms  (%d songs updated; goal well under 1000 ms)\n",
              pull.merge_ms, pull.summary.songs_updated);
  std::printf("  baseline: one sorted read of %lld tag keys %.1f ms; merge / baseline = %.1f\n",
              static_cast<long long>(keys), baseline_ms,
              baseline_ms > 0 ? pull.merge_ms / baseline_ms : 0.0);
}

}  // namespace

int main() {
  temp_dir dir;
  first_sync(dir.path().string());
  incremental_sync(dir.path().string());
  return 0;
}
