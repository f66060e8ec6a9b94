#include "fuzzy/reader.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fuzzy/measures.h"
#include "fuzzy/tests/index_builder.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace simstring {
namespace {

using testing::build_index;
using testing::row;

constexpr std::uint8_t kAllKinds = 63;

class ReaderTest : public ::testing::Test {
 protected:
  void build(const std::vector<row>& rows) {
    ASSERT_TRUE(build_index(master(), rows));
    index_ = std::make_unique<sentence_reader>(master(), splitter_);
  }
  std::string master() const { return dir_.file("fuzzy.dat"); }

  // The codes found for `query` (relaxed overlap, 0.7), checking that the
  // result count and the per-kind lists agree with them.
  std::vector<std::uint32_t> search(const std::string& query, std::uint8_t mask = kAllKinds) {
    search_result_t codes;
    search_result_by_type_t by_kind;
    const int n = index_->search(query, codes, by_kind, mask, 0.7, measure_relaxed_overlap);
    EXPECT_EQ(n, static_cast<int>(codes.size())) << query;
    search_result_by_type_t expected;
    for (std::uint32_t c : codes) expected[c >> 24].push_back(c & 0xFFFFFF);
    EXPECT_EQ(by_kind, expected) << query;
    return codes;
  }
  // The song ids found for `query`, best first.
  std::vector<std::uint32_t> songs(const std::string& query) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t c : search(query)) ids.push_back(c & 0xFFFFFF);
    return ids;
  }
  static std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  core2::testing::temp_dir dir_;
  word_splitter splitter_{" \t\r\n"};
  std::unique_ptr<sentence_reader> index_;
};

typedef std::vector<std::uint32_t> ids;

TEST_F(ReaderTest, WholeWordFindsItsNeighbours) {
  build({{1, 1, "beat"},
         {1, 2, "beaten"},
         {1, 3, "beast"},
         {1, 4, "bet"},
         {1, 5, "bed"},
         {1, 6, "bread"}});
  // The word itself, then a word that begins with it, then by edits: beast
  // and bet are one edit away, bed two.
  EXPECT_EQ(songs("beat"), (ids{1, 2, 3, 4}));
  EXPECT_EQ(songs("BEAT"), (ids{1, 2, 3, 4}));
}

// However often a word that merely resembles the query occurs, the texts
// that hold the typed word come first, then those holding a word that
// begins with it, then the others by likeness; the scores of the query
// words add up.
TEST_F(ReaderTest, RankingFollowsLikenessNotFrequency) {
  std::vector<row> rows;
  for (std::uint32_t i = 1; i <= 60; ++i) rows.push_back({search_kind_song, i, "spoon blue"});
  for (std::uint32_t i = 61; i <= 80; ++i) rows.push_back({search_kind_song, i, "sponge"});
  rows.push_back({search_kind_song, 81, "red spon"});
  rows.push_back({search_kind_song, 82, "sponges blue"});
  build(rows);
  struct {
    const char* query;
    std::vector<std::uint32_t> first;  // the leading hits, as sets in turn
  } cases[] = {
      {"spon", {81}},
      {"spong", {61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80}},
      {"sponge", {61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80}},
      {"spnge", {61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80}},
      {"spon blue", {82}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint32_t> found = songs(c.query);
    ASSERT_GE(found.size(), c.first.size()) << c.query;
    EXPECT_EQ(sorted({found.begin(), found.begin() + c.first.size()}), c.first) << c.query;
  }
  // After the word itself: the words that begin with it, then spoon.
  const std::vector<std::uint32_t> spon = songs("spon");
  ASSERT_EQ(spon.size(), 82u);
  EXPECT_EQ(
      sorted({spon.begin() + 1, spon.begin() + 22}),
      (ids{61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 82}));
}

// Texts of equal score take turns between the words that gave it, so that
// the first hits show every such word: stem and shem are both one edit
// from sfem.
TEST_F(ReaderTest, EqualScoresTakeTurnsBetweenWords) {
  std::vector<row> rows;
  for (std::uint32_t i = 1; i <= 10; ++i) rows.push_back({search_kind_song, i, "stem"});
  for (std::uint32_t i = 11; i <= 20; ++i) rows.push_back({search_kind_song, i, "shem"});
  build(rows);
  const std::vector<std::uint32_t> found = songs("sfem");
  ASSERT_EQ(found.size(), 20u);
  for (std::size_t i = 0; i + 1 < found.size(); i += 2) {
    EXPECT_NE(found[i] <= 10, found[i + 1] <= 10) << i;
  }
}

TEST_F(ReaderTest, PrefixFindsLongerWords) {
  build({{1, 1, "beaches"}, {1, 2, "bee"}, {1, 3, "beach"}, {1, 4, "abeam"}});
  EXPECT_EQ(sorted(songs("bea")), (ids{1, 3}));
  EXPECT_EQ(sorted(songs("b")), (ids{1, 2, 3}));
}

TEST_F(ReaderTest, EveryQueryWordMustMatch) {
  build({{1, 1, "blue moon"}, {1, 2, "blue sky"}, {1, 3, "moon river"}});
  EXPECT_EQ(sorted(songs("blue")), (ids{1, 2}));
  EXPECT_EQ(songs("blue moon"), (ids{1}));
  EXPECT_EQ(songs("moon  blue\t"), (ids{1}));
  EXPECT_EQ(songs("blue zzzzz"), ids{});
  EXPECT_EQ(songs("zzzzz blue"), ids{});
  EXPECT_EQ(songs(""), ids{});
  EXPECT_EQ(songs(" \t\r\n"), ids{});
  // The same word twice doubles every score and changes nothing else.
  EXPECT_EQ(songs("blue blue"), songs("blue"));
}

TEST_F(ReaderTest, KindMaskSelectsKinds) {
  build({{search_kind_song, 1, "echo"},
         {search_kind_album, 2, "echo"},
         {search_kind_artist, 3, "echo"},
         {search_kind_playlist, 4, "echo"},
         {search_kind_album_artist, 5, "echo"},
         {search_kind_genre, 6, "echo"}});
  auto kinds = [&](std::uint8_t mask) {
    std::vector<std::uint32_t> k;
    for (std::uint32_t c : search("echo", mask)) k.push_back(c >> 24);
    return sorted(k);
  };
  EXPECT_EQ(kinds(63), (ids{1, 2, 4, 8, 16, 32}));
  EXPECT_EQ(kinds(47), (ids{1, 2, 4, 8, 32}));
  EXPECT_EQ(kinds(16), (ids{16}));
  EXPECT_EQ(kinds(1 | 32), (ids{1, 32}));
  EXPECT_EQ(kinds(0), ids{});
  // Codes keep their row ids whatever the mask.
  EXPECT_EQ(search("echo", 16), (ids{search_result_code(5, search_kind_album_artist)}));
}

// A query word whose candidates all fail the mask ends the search.
TEST_F(ReaderTest, WordWithoutPassingCandidatesFindsNothing) {
  build({{search_kind_song, 1, "echo"}, {search_kind_album, 2, "echo delta"}});
  EXPECT_EQ(search("echo delta", search_kind_album).size(), 1u);
  EXPECT_TRUE(search("echo delta", search_kind_song).empty());
}

TEST_F(ReaderTest, RepeatedNgramsTakePart) {
  build({{1, 1, "abab"}, {1, 2, "ab"}, {1, 3, "aaa"}, {1, 4, "aa"}});
  auto found = [&](const std::string& query, int measure) {
    search_result_t codes;
    search_result_by_type_t by_kind;
    index_->search(query, codes, by_kind, 1, 1.0, measure);
    std::vector<std::uint32_t> v;
    for (std::uint32_t c : codes) v.push_back(c & 0xFFFFFF);
    return sorted(v);
  };
  // The numbered n-grams ab2 and aa2 must match too: only the word with the
  // same repetition is exact.
  EXPECT_EQ(found("abab", measure_exact), (ids{1}));
  EXPECT_EQ(found("aaa", measure_exact), (ids{3}));
  EXPECT_EQ(found("ab", measure_exact), (ids{2}));
  for (int measure = measure_exact; measure <= measure_relaxed_overlap; ++measure) {
    const std::vector<std::uint32_t> abab = found("abab", measure), aaa = found("aaa", measure);
    EXPECT_TRUE(std::count(abab.begin(), abab.end(), 1u)) << measure;
    EXPECT_TRUE(std::count(aaa.begin(), aaa.end(), 3u)) << measure;
    EXPECT_FALSE(std::count(aaa.begin(), aaa.end(), 1u)) << measure;
  }
}

TEST_F(ReaderTest, CaseAndScriptsFoldLikeTheLibrary) {
  build({{1, 1,
          "\xc5\x81\xc3\xb3"
          "d\xc5\xba"},                       // Łódź
         {1, 2, "\xd0\x9c\xd0\xb8\xd1\x80"},  // Мир
         {1, 3, "caf\xc3\xa9"},               // café
         {1, 4,
          "\xc3\xbf"
          "es"}});  // ÿes
  EXPECT_EQ(songs("\xc5\x82\xc3\x93"
                  "D\xc5\xb9"),
            (ids{1}));
  EXPECT_EQ(songs("\xd0\x9c\xd0\x98\xd0\xa0"), (ids{2}));
  // "é\x01" ends in bytes at or above 0x80: found only with the signed hash.
  EXPECT_EQ(songs("CAF\xc3\x89"), (ids{3}));
  EXPECT_EQ(songs("\xc5\xb8"
                  "ES"),
            (ids{4}));
}

TEST_F(ReaderTest, ResultsAreOrderedBestFirstWithinEachKind) {
  build({{search_kind_song, 1, "beaten"},
         {search_kind_album, 1, "beat"},
         {search_kind_song, 2, "beat"},
         {search_kind_album, 2, "beaten"}});
  search_result_t codes;
  search_result_by_type_t by_kind;
  ASSERT_EQ(index_->search("beat", codes, by_kind, kAllKinds, 0.7, measure_relaxed_overlap), 4);
  // beat is the first candidate (score 1 per code: two codes, 1 - 0/2),
  // beaten the second (1 - 1/2).
  EXPECT_EQ(by_kind[search_kind_song], (ids{2, 1}));
  EXPECT_EQ(by_kind[search_kind_album], (ids{1, 2}));
  // Containers are appended to, never cleared.
  ASSERT_EQ(index_->search("beat", codes, by_kind, kAllKinds, 0.7, measure_relaxed_overlap), 4);
  EXPECT_EQ(codes.size(), 8u);
  EXPECT_EQ(by_kind[search_kind_song], (ids{2, 1, 2, 1}));
}

// Readers share nothing but the read-only files: one per thread, searching
// at the same time, each gets the answers of a reader alone.
// A limited search gives exactly the first hits of the unlimited one, on
// an index with many ties (few letters, words shared by many texts, texts
// of several kinds), for one-word and longer queries and masks.
TEST_F(ReaderTest, LimitedSearchIsThePrefixOfTheFullOne) {
  std::mt19937 random(5);
  const char letters[] = "abcde";
  auto word = [&] {
    std::string w;
    const int length = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) w += letters[random() % 5];
    return w;
  };
  std::vector<row> rows;
  const std::uint8_t kinds[] = {search_kind_song, search_kind_album, search_kind_artist,
                                search_kind_genre};
  for (std::uint32_t id = 1; id <= 3000; ++id) {
    std::string text = word();
    for (int n = static_cast<int>(random() % 4); n > 0; --n) text += " " + word();
    rows.push_back({kinds[id % 4], id, text});
  }
  build(rows);
  const std::vector<std::string> queries = {"a",   "b",    "e",      "ab",   "cd",    "abc",
                                            "bad", "dace", "eabcd",  "a b",  "ab cd", "edcba a",
                                            "x",   "ax",   "aaaaaa", "c c c"};
  for (const std::string& q : queries) {
    for (std::uint8_t mask : {std::uint8_t{63}, std::uint8_t{47}, std::uint8_t{2}}) {
      search_result_t all;
      search_result_by_type_t all_by_kind;
      const int n = index_->search(q, all, all_by_kind, mask, 0.7, measure_relaxed_overlap);
      for (std::size_t limit : {0, 1, 5, 47, 100000}) {
        search_result_t codes;
        search_result_by_type_t by_kind;
        const int m = index_->search(q, codes, by_kind, mask, 0.7, measure_relaxed_overlap, limit);
        const std::size_t expected = std::min<std::size_t>(limit, static_cast<std::size_t>(n));
        ASSERT_EQ(m, static_cast<int>(expected)) << q << " limit " << limit;
        EXPECT_TRUE(std::equal(codes.begin(), codes.end(), all.begin()))
            << q << " mask " << int{mask} << " limit " << limit;
        search_result_by_type_t first;
        for (std::uint32_t c : codes) first[c >> 24].push_back(c & 0xFFFFFF);
        EXPECT_EQ(by_kind, first) << q;
      }
    }
  }
}

TEST_F(ReaderTest, ReadersOnSeveralThreads) {
  std::vector<row> rows;
  for (std::uint32_t i = 0; i < 300; ++i) {
    rows.push_back({search_kind_song, i + 1, "song" + std::to_string(i % 37) + " beat moon"});
  }
  build(rows);
  const std::vector<std::string> queries = {"beat", "song1", "moon song2", "s", "be", "zz"};
  std::vector<search_result_t> expected;
  for (const std::string& q : queries) expected.push_back(search(q));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      word_splitter splitter(" \t\r\n");
      sentence_reader reader(master(), splitter);
      for (int round = 0; round < 50; ++round) {
        for (std::size_t q = 0; q < queries.size(); ++q) {
          search_result_t codes;
          search_result_by_type_t by_kind;
          reader.search(queries[q], codes, by_kind, kAllKinds, 0.7, measure_relaxed_overlap);
          mismatches[t] += codes != expected[q];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(ReaderTest, EmptyIndexFindsNothing) {
  build({});
  EXPECT_EQ(songs("anything"), ids{});
  EXPECT_EQ(songs("a"), ids{});
}

TEST_F(ReaderTest, MissingIndexIsMinusOneUntilItIsBuilt) {
  index_ = std::make_unique<sentence_reader>(master(), splitter_);
  search_result_t codes;
  search_result_by_type_t by_kind;
  EXPECT_EQ(index_->search("beat", codes, by_kind, 63, 0.7, measure_relaxed_overlap), -1);
  EXPECT_EQ(index_->search("beat", codes, by_kind, 63, 0.7, measure_relaxed_overlap), -1);
  ASSERT_TRUE(build_index(master(), {{1, 9, "beat"}}));
  EXPECT_EQ(index_->search("beat", codes, by_kind, 63, 0.7, measure_relaxed_overlap), 1);
  EXPECT_TRUE(by_kind.count(1));
}

TEST_F(ReaderTest, CharacterSizeOtherThanOneIsMinusTwoOnOpen) {
  ASSERT_TRUE(build_index(master(), {{1, 9, "beat"}}));
  std::string bytes = testing::read_file(master());
  bytes[16] = 2;
  testing::write_file(master(), bytes);
  index_ = std::make_unique<sentence_reader>(master(), splitter_);
  search_result_t codes;
  search_result_by_type_t by_kind;
  EXPECT_EQ(index_->search("beat", codes, by_kind, 63, 0.7, measure_relaxed_overlap), -2);
  // The test is made only right after the open.
  EXPECT_EQ(index_->search("beat", codes, by_kind, 63, 0.7, measure_relaxed_overlap), 1);
}

TEST_F(ReaderTest, MasterFileChecksAndMessages) {
  ASSERT_TRUE(build_index(master(), {{1, 9, "beat"}}));
  const std::string good = testing::read_file(master());
  auto error_for = [&](const std::string& bytes) {
    testing::write_file(master(), bytes);
    reader r;
    const bool opened = r.open(master());
    EXPECT_FALSE(r.is_open() && !opened);
    return opened ? std::string() : r.error();
  };
  auto patched = [&](std::size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  EXPECT_EQ(error_for(good), "");
  EXPECT_EQ(error_for(good.substr(0, 35)), "Incorrect file format");
  EXPECT_EQ(error_for(patched(0, 'X')), "Incorrect file format");
  EXPECT_EQ(error_for(patched(4, 0x72)), "Incompatible byte order");
  EXPECT_EQ(error_for(patched(8, 3)), "Incompatible stream version");
  EXPECT_EQ(error_for(good + "x"), "Inconsistent chunk size");
  EXPECT_EQ(error_for(patched(20, 0)), "Incorrect file format");     // n = 0
  EXPECT_EQ(error_for(patched(35, 0x7F)), "Incorrect file format");  // M far too large
  EXPECT_EQ(error_for(""), "Incorrect file format");
  boost::filesystem::remove(master());
  reader r;
  EXPECT_FALSE(r.open(master()));
  EXPECT_EQ(r.error(), "Failed to open the master file: " + master());
}

}  // namespace
}  // namespace simstring
}  // namespace core2
