// Speed goals of the playlist edits on an on-disk library of 10,000 songs.
//
//   add      collections_manager::add_songs_to_playlist of all 10,000 songs
//            at the end of an empty playlist. Goal: at most 1 s.
//   remove   collections_manager::remove_playlist_songs of 1,000 scattered
//            positions from a 10,000-entry playlist (every gap closed).
//            Goal: at most 1 s.
//
// Baseline in the same run: the same rows inserted, and deleted by their
// positions, through one raw prepared statement in one transaction, with
// no gap closing and no recount. The link table is indexed by (playlist,
// song, position), so a delete by position scans the playlist: the edit
// reads the entries once and writes by rowid, and beats that baseline. The program prints the
// figures and exits with status 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/bench/bench_report.h"
#include "music_library/collections_manager.h"
#include "orm/transaction.h"
#include "utils/assertion.h"
#include "utils/testing/temp_dir.h"

namespace {

using core2::bench::clock_type;
using core2::bench::milliseconds_since;
using core2::bench::report;
constexpr int kSongs = 10000;

// One raw statement per value in one transaction: (list, value) bound, and
// with `with_index` the value's index as the third parameter.
double raw(orm::dbo& db, const char* sql, const std::vector<std::int64_t>& values,
           std::int64_t list, bool with_index) {
  const auto start = clock_type::now();
  orm::transaction t(db);
  orm::sqlite3stmt stmt(db.db(), sql);
  for (std::size_t i = 0; i < values.size(); ++i) {
    stmt.bind_int64(1, list);
    stmt.bind_int64(2, values[i]);
    if (with_index) stmt.bind_int64(3, static_cast<std::int64_t>(i));
    HV_ASSERT(stmt.step() == SQLITE_DONE);
    stmt.reset();
  }
  HV_ASSERT(t.commit().ok());
  return milliseconds_since(start);
}

}  // namespace

int main() {
  core2::testing::temp_dir dir;
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  HV_ASSERT(db.exec("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 "
                    "< 10000) INSERT INTO songs (song_filename, song_title) SELECT "
                    "printf('f%06d.mp3', i), printf('t%06d', i) FROM k")
                .ok());
  std::vector<std::int64_t> songs;
  HV_ASSERT(db.select_int64s("SELECT song_id FROM songs", songs).got());
  core2::collections_manager& library = core2::collections_manager::instance();
  core2::playlist_metadata list, base;
  library.create_playlist("bench", list, false, 0);
  library.create_playlist("baseline", base, false, 2);
  bool ok = true;

  auto start = clock_type::now();
  const bool added = library.add_songs_to_playlist(list.id, songs, -1, false);
  const double add = milliseconds_since(start);
  const double add_raw = raw(db, "INSERT INTO playlist_songs VALUES(?,?,?)", songs, base.id, true);
  ok &= added && report("add 10,000 songs", add, add_raw, 1000);

  std::mt19937 random(3);
  std::vector<std::int64_t> all(kSongs);
  for (int i = 0; i < kSongs; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), random);
  const std::vector<std::int64_t> positions(all.begin(), all.begin() + 1000);
  start = clock_type::now();
  const bool removed = library.remove_playlist_songs(list.id, positions);
  const double remove = milliseconds_since(start);
  const double remove_raw =
      raw(db, "DELETE FROM playlist_songs WHERE pls_playlist_id = ? AND pls_song_order = ?",
          positions, base.id, false);
  ok &= removed && report("remove 1,000 scattered positions", remove, remove_raw, 1000);
  std::int64_t left = 0;
  const orm::query_result last = db.select_first_int64(
      {"SELECT MAX(pls_song_order) FROM playlist_songs WHERE pls_playlist_id = ?", {list.id}},
      left);
  if (!last) {
    std::printf("positions not read: %s\n", last.status().to_string().c_str());
    ok = false;
  } else if (left != kSongs - 1000 - 1) {
    std::printf("positions not gapless: last %lld\n", static_cast<long long>(left));
    ok = false;
  }
  library.stop();
  return ok ? 0 : 1;
}
