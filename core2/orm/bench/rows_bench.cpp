// Cost of the row layer against raw SQLite in the same run.
//
//   insert  20,000 rows of a 20-column record in transactions of 100 on an
//           on-disk WAL database: orm::row_inserter (one per transaction)
//           against one raw prepared statement bound column by column;
//           once with SQLite's default synchronous mode (an fsync per
//           commit) and once with synchronous = NORMAL, where the CPU cost
//           of binding shows more.
//   read    100,000 such rows: orm::dbo::select_list against a raw loop
//           that reads the columns by index into the same records.
//   songs   100,000 songs of the library (core2::song: fifteen columns and
//           five references to artists, genre sets, albums, sync points
//           and artworks): orm::dbo::select_list, which makes each
//           reference a key-only one, against a raw loop that reads the
//           same twenty columns by index into plain records.
//
// Each variant runs several times, alternating with its baseline; the best
// time of each counts. Goal: every ratio at most 1.3. The program prints
// the figures and exits with status 1 when a ratio misses the goal.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbschema/db_schema.h"
#include "dbschema/song.h"
#include "orm/column.h"
#include "orm/dbo.h"
#include "orm/schema_builder.h"
#include "orm/tests/test_db.h"
#include "orm/transaction.h"
#include "utils/assertion.h"
#include "utils/testing/temp_dir.h"

namespace {

// Times the same database work done twice, through the row layer and through hand-written SQLite
// calls, and judges the slower-by factor. A comparison function prepares the database and the
// records outside the clock, then hands one variant at a time to seconds_of and keeps the smallest
// time in a result. The raw functions read and bind by position, so they depend on the column
// order of the tables. Checks on row counts and last rows run outside the timed part and only
// print to stderr; the exit status follows from the ratios alone.
constexpr int kInsertRows = 20000;
// 20,000 rows make 200 commits per timed insert, so the cost of a commit weighs on both variants
// alike.
constexpr int kBatch = 100;
constexpr int kReadRows = 100000;
constexpr int kRuns = 5;
constexpr double kGoal = 1.3;

// 20 columns: the key, seven 64-bit, four 32-bit, six texts, two doubles.
struct bench_row {
  static constexpr const char* table_name = "bench_rows";
  std::int64_t id = 0;
  std::int64_t i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0, i6 = 0, i7 = 0;
  std::int32_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  std::string t1, t2, t3, t4, t5, t6;
  double d1 = 0, d2 = 0;

  // The raw code depends on this order: raw_read takes the columns of SELECT * by index, with id
  // at 0, i1 to i7 at 1 to 7, n1 to n4 at 8 to 11, the texts at 12 to 17 and the doubles at 18 and
  // 19. A column added or moved here has to be added or moved in raw_insert and raw_read too.
  template <typename V>
  void describe(V& v) {
    v.visit_column(id, "id", orm::kAutoKey);
    v.visit_column(i1, "i1", 0);
    v.visit_column(i2, "i2", 0);
    v.visit_column(i3, "i3", 0);
    v.visit_column(i4, "i4", 0);
    v.visit_column(i5, "i5", 0);
    v.visit_column(i6, "i6", 0);
    v.visit_column(i7, "i7", 0);
    v.visit_column(n1, "n1", 0);
    v.visit_column(n2, "n2", 0);
    v.visit_column(n3, "n3", 0);
    v.visit_column(n4, "n4", 0);
    v.visit_column(t1, "t1", 0);
    v.visit_column(t2, "t2", 0);
    v.visit_column(t3, "t3", 0);
    v.visit_column(t4, "t4", 0);
    v.visit_column(t5, "t5", 0);
    v.visit_column(t6, "t6", 0);
    v.visit_column(d1, "d1", 0);
    v.visit_column(d2, "d2", 0);
  }
};

// Values depend only on the row number, so repeated runs store the same data. The ids stay 0 here,
// as the key is given on insert.
std::vector<bench_row> make_rows(int count) {
  std::vector<bench_row> rows(count);
  for (int i = 0; i < count; ++i) {
    bench_row& r = rows[i];
    r.i1 = i;
    r.i2 = i * 7LL;
    // Needs more than 32 bits, so a column narrowed to 32 bits on the way could not hold it.
    r.i3 = 1LL << 40;
    r.i4 = -i;
    r.i5 = 1700000000 + i;
    r.i6 = i % 13;
    // The LL suffix makes the product 64-bit: for row 99,999 it is near 100 billion, far beyond an
    // int.
    r.i7 = i * 1000003LL;
    r.n1 = i % 100;
    r.n2 = 2000 + i % 30;
    r.n3 = -1;
    r.n4 = i;
    r.t1 = "/home/user/Music/Artist " + std::to_string(i % 500) + "/Album/" + std::to_string(i) +
           ".mp3";
    r.t2 = "Title number " + std::to_string(i);
    r.t3 = "Artist " + std::to_string(i % 500);
    r.t4 = "Album " + std::to_string(i % 2000);
    // Rows 0, 3, 6 and so on have an empty text, which sends the raw insert through the NULL
    // branch of bind_text.
    r.t5 = (i % 3 == 0) ? "" : "Copyright line";
    r.t6 = "server-" + std::to_string(i);
    r.d1 = i * 0.5;
    r.d2 = -i * 0.25;
  }
  return rows;
}

using orm::test_support::standalone_dbo;

std::unique_ptr<standalone_dbo> open_bench_db(const std::string& path, bool sync_normal) {
  auto db = orm::test_support::open_db(path);
  // The setting belongs to the connection and is not stored in the database, so it is made on the
  // very connection that later does the inserts.
  if (sync_normal) HV_ASSERT(db->exec("PRAGMA synchronous = NORMAL").ok());
  orm::schema_builder builder(*db);
  builder.add_table(orm::table_of<bench_row>());
  HV_ASSERT(builder.create().ok());
  return db;
}

// The steady clock is not moved by changes to the system time. The call through std::function
// happens once per measurement, not once per row, so it hardly counts.
double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void orm_insert(standalone_dbo& db, std::vector<bench_row>& rows) {
  for (std::size_t first = 0; first < rows.size(); first += kBatch) {
    orm::transaction t(db);
    // A new inserter for each batch means that setting it up is part of the measured time, 200
    // times for 20,000 rows, while raw_insert prepares its statement once. Declared after the
    // transaction, it is destroyed before the transaction ends.
    orm::row_inserter<bench_row> inserter(db.proxy());
    const std::size_t last = std::min(rows.size(), first + kBatch);
    for (std::size_t i = first; i < last; ++i) HV_ASSERT(db.exec_insert(inserter, rows[i]).got());
  }
}

// Stores an empty text as NULL, which read_text turns back into an empty string. The index is
// SQLite's parameter number, counted from 1.
void bind_text(sqlite3_stmt* stmt, int i, const std::string& text) {
  if (text.empty()) {
    sqlite3_bind_null(stmt, i);
  } else {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string need not stay unchanged until
    // the step. The explicit length spares a search for the terminator.
    sqlite3_bind_text64(stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
}

void raw_insert(standalone_dbo& db, std::vector<bench_row>& rows) {
  sqlite3* h = db.db().handle();
  sqlite3_stmt* stmt = nullptr;
  // Nineteen parameters for twenty columns: id is left out so that SQLite assigns it, whatever id
  // a record still carries from an earlier run.
  sqlite3_prepare_v2(h,
                     "INSERT INTO bench_rows(i1,i2,i3,i4,i5,i6,i7,n1,n2,n3,n4,t1,t2,t3,t4,t5,t6,"
                     "d1,d2) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &stmt, nullptr);
  for (std::size_t first = 0; first < rows.size(); first += kBatch) {
    // Takes the write lock at once instead of at the first insert of the batch.
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const std::size_t last = std::min(rows.size(), first + kBatch);
    for (std::size_t i = first; i < last; ++i) {
      bench_row& r = rows[i];
      // Runs on through the loops below in the order of the column list: 1 to 7 for the 64-bit
      // values, 8 to 11 for the 32-bit ones, 12 to 17 for the texts, 18 and 19 for the doubles.
      int p = 1;
      for (std::int64_t v : {r.i1, r.i2, r.i3, r.i4, r.i5, r.i6, r.i7}) {
        sqlite3_bind_int64(stmt, p++, v);
      }
      for (std::int32_t v : {r.n1, r.n2, r.n3, r.n4}) sqlite3_bind_int64(stmt, p++, v);
      for (const std::string* t : {&r.t1, &r.t2, &r.t3, &r.t4, &r.t5, &r.t6}) {
        bind_text(stmt, p++, *t);
      }
      sqlite3_bind_double(stmt, p++, r.d1);
      sqlite3_bind_double(stmt, p++, r.d2);
      if (sqlite3_step(stmt) == SQLITE_DONE) r.id = sqlite3_last_insert_rowid(h);
      // A statement that has been stepped must be reset before it accepts new values. The reset
      // keeps the old bindings, which does no harm because the next row binds all nineteen again.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(stmt);
}

void read_text(sqlite3_stmt* stmt, int i, std::string& out) {
  // The text is fetched before its size is asked for, since fetching may convert the value and
  // sqlite3_column_bytes then gives the length of the converted text. The pointer holds only until
  // the next step, hence the copy into `out`.
  const unsigned char* text = sqlite3_column_text(stmt, i);
  if (text == nullptr) {
    out.clear();
  } else {
    out.assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, i));
  }
}

void raw_read(standalone_dbo& db, std::vector<bench_row>& rows) {
  // Clearing keeps the vector's capacity, so with the caller's reserve no run pays for growing it.
  rows.clear();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db.db().handle(), "SELECT * FROM bench_rows", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.emplace_back();
    bench_row& r = rows.back();
    // Result columns count from 0, unlike the parameters in raw_insert, and id is among them here.
    int c = 0;
    for (std::int64_t* v : {&r.id, &r.i1, &r.i2, &r.i3, &r.i4, &r.i5, &r.i6, &r.i7}) {
      *v = sqlite3_column_int64(stmt, c++);
    }
    for (std::int32_t* v : {&r.n1, &r.n2, &r.n3, &r.n4}) {
      *v = static_cast<std::int32_t>(sqlite3_column_int64(stmt, c++));
    }
    for (std::string* t : {&r.t1, &r.t2, &r.t3, &r.t4, &r.t5, &r.t6}) read_text(stmt, c++, *t);
    r.d1 = sqlite3_column_double(stmt, c++);
    r.d2 = sqlite3_column_double(stmt, c++);
  }
  sqlite3_finalize(stmt);
}

struct result {
  const char* what;
  // Best times in seconds. The huge start value loses to the first real measurement in std::min.
  double orm = 1e9;
  double raw = 1e9;
  // Above 1 the row layer is slower: 0.12 s against 0.10 s gives 1.2, within the goal.
  double ratio() const { return orm / raw; }
};

result compare_inserts(bool sync_normal) {
  result r{sync_normal ? "insert 20,000 rows, synchronous = NORMAL"
                       : "insert 20,000 rows, synchronous = FULL"};
  std::vector<bench_row> rows = make_rows(kInsertRows);
  for (int run = 0; run < kRuns; ++run) {
    // Even runs give {true, false}, row layer first; odd runs give {false, true}, raw first.
    // Taking turns keeps either side from always having the warmer caches.
    for (bool use_orm : {run % 2 == 0, run % 2 != 0}) {
      // A new folder for each variant, so both insert into an empty table. The database is
      // declared after it and is therefore closed before the folder object goes away.
      core2::testing::temp_dir dir;
      auto db = open_bench_db(dir.file("bench.db"), sync_normal);
      double& best = use_orm ? r.orm : r.raw;
      best = std::min(best,
                      seconds_of([&] { use_orm ? orm_insert(*db, rows) : raw_insert(*db, rows); }));
      std::int64_t count = -1;
      orm::ignore(db->select_first_int64("SELECT COUNT(*) FROM bench_rows", count),
                  "-1 is a wrong count");
      if (count != kInsertRows) std::fprintf(stderr, "wrong row count %lld\n", (long long)count);
    }
  }
  return r;
}

result compare_reads() {
  result r{"read 100,000 rows"};
  core2::testing::temp_dir dir;
  auto db = open_bench_db(dir.file("bench.db"), false);
  {
    // This block ends the transaction and frees the source records before the first read is timed.
    std::vector<bench_row> rows = make_rows(kReadRows);
    orm::transaction t(*db);
    HV_ASSERT(db->insert_all(rows).got());
  }
  std::vector<bench_row> rows;
  // Both variants fill this one vector; reserving up front keeps reallocation out of the times.
  rows.reserve(kReadRows);
  for (int run = 0; run < kRuns; ++run) {
    for (bool use_orm : {run % 2 == 0, run % 2 != 0}) {
      double& best = use_orm ? r.orm : r.raw;
      best = std::min(best, seconds_of([&] {
                        if (use_orm) {
                          HV_ASSERT(db->select_list("SELECT * FROM bench_rows", rows).got());
                        } else {
                          raw_read(*db, rows);
                        }
                      }));
      // The size check also catches rows left over from the run before. The title is that of the
      // last row, number kReadRows - 1, so it must be changed together with that constant.
      if (rows.size() != kReadRows || rows.back().t2 != "Title number 99999") {
        std::fprintf(stderr, "wrong rows read\n");
      }
    }
  }
  return r;
}

// The songs' twenty columns as plain values.
struct raw_song {
  // Fields stand in the column order of the songs table, which raw_read_songs follows by index: id
  // at 0, the references at 15 to 19.
  std::int64_t id = 0;
  std::string server_id, upload_id, filename;
  std::uint32_t filesize = 0;
  std::int64_t duration = 0, insertion_date = 0, modify_date = 0;
  std::int32_t tag_state = 0, content_hash = 0;
  std::string title, copyright;
  std::int32_t track = 0, disc = 0, year = 0;
  std::int64_t artist_id = 0, genre_set_id = 0, album_id = 0, sync_point_id = 0, artwork_id = 0;
};

void raw_read_songs(standalone_dbo& db, std::vector<raw_song>& rows) {
  rows.clear();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db.db().handle(), "SELECT * FROM songs", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.emplace_back();
    raw_song& r = rows.back();
    int c = 0;
    r.id = sqlite3_column_int64(stmt, c++);
    for (std::string* t : {&r.server_id, &r.upload_id, &r.filename}) read_text(stmt, c++, *t);
    r.filesize = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, c++));
    for (std::int64_t* v : {&r.duration, &r.insertion_date, &r.modify_date}) {
      *v = sqlite3_column_int64(stmt, c++);
    }
    for (std::int32_t* v : {&r.tag_state, &r.content_hash}) {
      *v = static_cast<std::int32_t>(sqlite3_column_int64(stmt, c++));
    }
    for (std::string* t : {&r.title, &r.copyright}) read_text(stmt, c++, *t);
    for (std::int32_t* v : {&r.track, &r.disc, &r.year}) {
      *v = static_cast<std::int32_t>(sqlite3_column_int64(stmt, c++));
    }
    // A NULL reference reads as 0, as for the sync point of nine songs in ten.
    for (std::int64_t* v :
         {&r.artist_id, &r.genre_set_id, &r.album_id, &r.sync_point_id, &r.artwork_id}) {
      *v = sqlite3_column_int64(stmt, c++);
    }
  }
  sqlite3_finalize(stmt);
}

result compare_song_reads() {
  result r{"read 100,000 songs with their references"};
  core2::testing::temp_dir dir;
  auto db = orm::test_support::open_db(dir.file("library.db"));
  core2::db_schema::create_plain(*db);
  // Parents are filled before the songs, whose references count on new tables numbering their rows
  // from 1. Song i = 99,999 gets artist 99999 / 40 + 1 = 2500, album and artwork 10,000 and genre
  // set 10, each within the rows made above it; SQLite divides integers without a remainder. Only
  // songs with i % 10 = 9 get the sync point, the others NULL. Changing a row count means changing
  // these formulas as well.
  const char* const fill[] = {
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
      "INSERT INTO artists (artist_name) SELECT 'Artist ' || i FROM n",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO albums (album_name) SELECT 'Album ' || i FROM n",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO artworks (artwork_filename) SELECT 'cover-' || i || '.jpg' FROM n",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
      "INSERT INTO genre_sets (genset_text) SELECT 'Genre ' || i FROM n",
      "INSERT INTO sync_points (sp_type, sp_name) VALUES (5, 'phone')",
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
      "INSERT INTO songs (song_filename, song_filesize, song_duration, song_insertion_date, "
      "song_last_modify_date, song_content_hash, song_title, song_track, song_disc_number, "
      "song_year, song_artist_id, song_genset_id, song_album_id, song_sp_id, song_artwork_id) "
      "SELECT '/home/user/Music/' || (i / 10) || '/' || i || '.mp3', 4000000 + i, 180000 + i, "
      "1700000000 + i, 1600000000 + i, i * 7919, 'Track ' || (i % 10 + 1) || ' of Album ' || "
      "(i / 10), i % 10 + 1, 1, 1960 + i % 60, i / 40 + 1, i % 30 + 1, i / 10 + 1, "
      "CASE WHEN i % 10 = 9 THEN 1 END, i / 10 + 1 FROM n",
  };
  {
    // One transaction for all the statements, closed by the end of the block before any read is
    // timed.
    orm::transaction t(*db);
    for (const char* sql : fill) {
      if (!db->exec(sql)) std::fprintf(stderr, "cannot fill the library: %s\n", sql);
    }
  }
  std::vector<core2::song> songs;
  std::vector<raw_song> raw;
  songs.reserve(kReadRows);
  raw.reserve(kReadRows);
  for (int run = 0; run < kRuns; ++run) {
    for (bool use_orm : {run % 2 == 0, run % 2 != 0}) {
      double& best = use_orm ? r.orm : r.raw;
      best = std::min(best, seconds_of([&] {
                        if (use_orm) {
                          HV_ASSERT(db->select_list("SELECT * FROM songs", songs).got());
                        } else {
                          raw_read_songs(*db, raw);
                        }
                      }));
    }
  }
  // Checks the two results against each other once, after the last run. The order matters: the
  // sizes come first so that back() is not called on an empty vector, and the null test comes
  // before the album key is read.
  if (songs.size() != kReadRows || raw.size() != kReadRows ||
      songs.back().song_album.peek() == nullptr ||
      songs.back().song_album.peek()->album_id != raw.back().album_id ||
      songs.back().song_title != raw.back().title) {
    std::fprintf(stderr, "wrong songs read\n");
  }
  return r;
}

}  // namespace

int main() {
  // The comparisons run here one after another, in the order listed, so nothing of the table
  // appears until the last is done.
  std::vector<result> results = {compare_inserts(false), compare_inserts(true), compare_reads(),
                                 compare_song_reads()};
  bool met = true;
  std::printf("%-44s %10s %10s %7s\n", "", "orm (ms)", "raw (ms)", "ratio");
  for (const result& r : results) {
    // The mark goes by the exact ratio, not the printed one: 1.3004 shows as 1.300 and is still
    // above the goal.
    std::printf("%-44s %10.1f %10.1f %7.3f%s\n", r.what, r.orm * 1e3, r.raw * 1e3, r.ratio(),
                r.ratio() <= kGoal ? "" : "  above the goal");
    // One miss keeps this false for the rest of the loop, while the remaining lines are still
    // printed.
    met = met && r.ratio() <= kGoal;
  }
  std::printf("goal: every ratio at most %.1f: %s\n", kGoal, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
