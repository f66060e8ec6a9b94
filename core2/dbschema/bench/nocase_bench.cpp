// The "NOCASE" collation: the comparison alone on typical titles, and a
// 100,000-row ORDER BY title COLLATE NOCASE, each next to a baseline run in
// the same process (byte-wise comparison, ORDER BY with SQLite's BINARY
// collation).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbschema/db_schema.h"
#include "orm/dbo.h"
#include "orm/tests/test_db.h"
#include "orm/transaction.h"
#include "utils/assertion.h"
#include "utils/nocase_compare.h"
#include "utils/testing/temp_dir.h"

namespace {

// Seeded titles: mostly ASCII words, some with Latin-1, Latin Extended-A or
// Cyrillic letters, in mixed case, sharing common prefixes ("The ...").
std::vector<std::string> make_titles(std::size_t count) {
  // Ten of the 16 words are plain ASCII. Some literals are split because a hex escape takes in
  // every hex digit after it: "\x9f" followed directly by "e" would be read as one escape.
  static const char* const kWords[] = {"the",
                                       "love",
                                       "night",
                                       "Dance",
                                       "BLUE",
                                       "heart",
                                       "River",
                                       "dream",
                                       "fire",
                                       "Home",
                                       "\xc3\x89t\xc3\xa9",
                                       "M\xc3\xb6tley",
                                       "Stra\xc3\x9f"
                                       "e",
                                       "\xc5\x81\xc3\xb3"
                                       "d\xc5\xba",
                                       "\xd0\x9b\xd1\x8e\xd0\xb1\xd0\xbe\xd0\xb2\xd1\x8c",
                                       "\xd0\xbd\xd0\xbe\xd1\x87\xd1\x8c"};
  // The fixed seed gives both sides of a comparison the same titles.
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> words(1, 5);
  std::vector<std::string> titles;
  titles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Titles 0, 3, 6 and so on share their first four bytes, so comparing two of them has to go
    // past the prefix.
    std::string t = (i % 3 == 0) ? "The " : "";
    for (int w = words(rng); w > 0; --w) {
      t += kWords[word(rng)];
      if (w > 1) t += ' ';
    }
    titles.push_back(std::move(t));
  }
  return titles;
}

// Compares the common length as unsigned bytes; on a tie the shorter string comes first. "love"
// against "love night" ties over 4 bytes and gives 4 - 10 = -6.
int binary_compare(const std::string& a, const std::string& b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c : static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// The arguments follow SQLite's collation callback: user data, here null, then a byte length and a
// pointer for each string.
int nocase(const std::string& a, const std::string& b) {
  return core2::nocase_compare(nullptr, static_cast<int>(a.size()), a.data(),
                               static_cast<int>(b.size()), b.data());
}

// The comparison is a template argument, so both variants run the same loop over the same pairs
// and differ only in the function called.
template <int (*Compare)(const std::string&, const std::string&)>
void BM_CompareTitles(benchmark::State& state) {
  const std::vector<std::string> titles = make_titles(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    // 4096 is a power of two, so the mask wraps the index: i = 4095 pairs title 4095 with 4090.
    // The two indexes never meet, because their difference, 6i + 1, is odd.
    benchmark::DoNotOptimize(Compare(titles[i & 4095], titles[(i * 7 + 1) & 4095]));
    ++i;
  }
}
BENCHMARK(BM_CompareTitles<binary_compare>)->Name("BM_CompareTitles/binary_baseline");
BENCHMARK(BM_CompareTitles<nocase>)->Name("BM_CompareTitles/nocase");

using orm::test_support::standalone_dbo;

// One database with 100,000 titles, shared by the ORDER BY benchmarks.
struct title_db {
  // Declared before `db`, so the database is closed before its folder goes.
  core2::testing::temp_dir dir;
  std::unique_ptr<standalone_dbo> db;

  title_db() : db(orm::test_support::open_db(dir.file("titles.db"))) {
    // SQLite keeps collations per connection, so they are registered on the one that later sorts.
    HV_ASSERT(core2::db_schema::register_functions(*db).ok());
    HV_ASSERT(db->exec("CREATE TABLE songs (song_id INTEGER PRIMARY KEY, song_title TEXT)").ok());
    // One transaction around all the inserts spares a commit for each of the 100,000 rows.
    orm::transaction t(*db);
    orm::sqlite3stmt insert(db->db(), "INSERT INTO songs (song_title) VALUES (?)");
    for (const std::string& title : make_titles(100000)) {
      insert.bind_string(1, title);
      HV_ASSERT(insert.step() == SQLITE_DONE);
      // A stepped statement must be reset before SQLite accepts the next binding.
      insert.reset();
    }
  }
};

// Built at the first call, so a run of the comparison benchmarks alone does not pay for the
// 100,000 rows.
title_db& shared_db() {
  static title_db instance;
  return instance;
}

void order_by(benchmark::State& state, const char* sql) {
  // Fetched before the timed loop, which keeps the filling of the table out of the measurement.
  title_db& t = shared_db();
  for (auto _ : state) {
    // Prepared anew in each iteration, so both queries carry the same parsing cost besides the
    // sort.
    orm::sqlite3stmt stmt(t.db->db(), sql);
    std::int64_t rows = 0;
    while (stmt.step() == SQLITE_ROW) ++rows;
    if (rows != 100000) state.SkipWithError("wrong row count");
  }
}

void BM_OrderBy100k_BinaryBaseline(benchmark::State& state) {
  // No index covers song_title, so SQLite has to sort the rows and the collation's cost shows.
  order_by(state, "SELECT song_id FROM songs ORDER BY song_title");
}
BENCHMARK(BM_OrderBy100k_BinaryBaseline)->Unit(benchmark::kMillisecond);

void BM_OrderBy100k_Nocase(benchmark::State& state) {
  order_by(state, "SELECT song_id FROM songs ORDER BY song_title COLLATE NOCASE");
}
BENCHMARK(BM_OrderBy100k_Nocase)->Unit(benchmark::kMillisecond);

}  // namespace
