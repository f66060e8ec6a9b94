// Damaged and truncated index files of every kind: the search reports -1 (or
// finds what the undamaged part still holds) and never crashes or reads
// outside a mapping. The cases that only look for harm run in the
// AddressSanitizer build alone (ASAN_ONLY in CMakeLists.txt).
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzy/cdbpp.h"
#include "fuzzy/measures.h"
#include "fuzzy/reader.h"
#include "fuzzy/tests/index_builder.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace simstring {
namespace {

using testing::read_file;
using testing::write_file;

const char* const kQueries[] = {"beat",  "b",           "be",          "moon river",
                                "zebra", "caf\xc3\xa9", "beaten moon", "\xd0\xbc\xd0\xb8\xd1\x80"};

class DamagedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::row> rows;
    const char* const words[] = {"beat",  "beaten",      "beast",
                                 "bet",   "moon",        "river",
                                 "blue",  "caf\xc3\xa9", "\xd0\x9c\xd0\xb8\xd1\x80",
                                 "zebra", "a",           "abab"};
    std::mt19937 rng(3);
    for (std::uint32_t i = 0; i < 120; ++i) {
      std::string text;
      for (int n = 1 + rng() % 3; n > 0; --n) text += std::string(words[rng() % 12]) + " ";
      rows.push_back({static_cast<std::uint8_t>(1u << (rng() % 6)), i + 1, text});
    }
    ASSERT_TRUE(testing::build_index(master(), rows));
    for (const auto& entry : boost::filesystem::directory_iterator(dir_.path())) {
      files_.push_back(entry.path().string());
    }
    std::sort(files_.begin(), files_.end());
    ASSERT_GE(files_.size(), 5u);
  }

  std::string master() const { return dir_.file("fuzzy.dat"); }

  // Runs every query on a fresh reader; answers how many failed. Results
  // other than -1 must be sound: a count of codes with matching lists.
  int search_all() {
    word_splitter splitter(" \t\r\n");
    sentence_reader index(master(), splitter);
    int failures = 0;
    for (const char* query : kQueries) {
      search_result_t codes;
      search_result_by_type_t by_kind;
      const int n = index.search(query, codes, by_kind, 63, 0.7, measure_relaxed_overlap);
      if (n < 0) {
        // -2: a damaged character-size field.
        EXPECT_TRUE(n == -1 || n == -2) << n;
        ++failures;
        EXPECT_TRUE(codes.empty() && by_kind.empty());
      } else {
        EXPECT_EQ(n, static_cast<int>(codes.size()));
      }
    }
    return failures;
  }

  // Replaces `path` by `bytes` for one round of searches, then restores it.
  int search_with(const std::string& path, const std::string& bytes) {
    const std::string original = read_file(path);
    write_file(path, bytes);
    const int failures = search_all();
    write_file(path, original);
    return failures;
  }

  core2::testing::temp_dir dir_;
  std::vector<std::string> files_;
};

TEST_F(DamagedIndexTest, SoundIndexAnswersEveryQuery) { EXPECT_EQ(search_all(), 0); }

// Each file cut short at every length around its headers and at random
// lengths: the master file and ".six" are needed by every search, an n-gram
// database by the searches that reach its count.
TEST_F(DamagedIndexTest, TruncatedFilesOfEveryKind) {
  std::mt19937 rng(17);
  for (const std::string& path : files_) {
    const std::string bytes = read_file(path);
    std::vector<std::size_t> lengths = {0, 1, 4, 35, 36, 37, 2063, 2064, 2065, bytes.size() - 1};
    for (int i = 0; i < 40; ++i) lengths.push_back(rng() % bytes.size());
    const bool is_master = path == master();
    const bool is_six = path == master() + ".six";
    for (std::size_t length : lengths) {
      if (length >= bytes.size()) continue;
      const int failures = search_with(path, bytes.substr(0, length));
      if (is_master || is_six) {
        EXPECT_EQ(failures, static_cast<int>(std::size(kQueries))) << path << " " << length;
      } else {
        EXPECT_GE(failures, 0) << path << " " << length;
      }
    }
  }
  // The two-character query "be" reaches every count from 1 up: a cut
  // n-gram database (here that of "a") fails it.
  const std::string cdb = master() + ".2.cdb";
  ASSERT_TRUE(boost::filesystem::exists(cdb));
  const std::string bytes = read_file(cdb);
  EXPECT_GE(search_with(cdb, bytes.substr(0, bytes.size() - 1)), 1);
}

TEST_F(DamagedIndexTest, RandomlyDamagedFilesOfEveryKind) {
  std::mt19937 rng(29);
  for (const std::string& path : files_) {
    const std::string bytes = read_file(path);
    for (int round = 0; round < 60; ++round) {
      std::string damaged = bytes;
      for (int flips = 1 + rng() % 6; flips > 0; --flips) {
        // Headers and table references are hit more often than records.
        const std::size_t at =
            rng() % 2 ? rng() % std::min<std::size_t>(bytes.size(), 2064) : rng() % bytes.size();
        damaged[at] = static_cast<char>(rng());
      }
      search_with(path, damaged);
    }
  }
}

// Header fields set to extreme values: nothing may be allocated or looped
// over by what a header claims.
TEST_F(DamagedIndexTest, ExtremeHeaderFields) {
  const std::string bytes = read_file(master());
  for (std::size_t field : {12u, 16u, 20u, 24u, 28u, 32u}) {
    for (std::uint32_t value : {0u, 1u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      std::string damaged = bytes;
      store_le32(&damaged[field], value);
      search_with(master(), damaged);
    }
  }
  for (const std::string& path : files_) {
    if (path == master()) continue;
    const std::string chunk = read_file(path);
    for (std::size_t field = 4; field < 2064; field += 4) {
      if (field >= 16 && load_le32(chunk.data() + field - (field % 8)) == 0) continue;
      for (std::uint32_t value : {0u, 1u, 2064u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::string damaged = chunk;
        store_le32(&damaged[field], value);
        search_with(path, damaged);
      }
    }
  }
}

// Files replaced by an empty file, a folder, or removed.
TEST_F(DamagedIndexTest, MissingEmptyOrFolderInPlace) {
  for (const std::string& path : files_) {
    const std::string bytes = read_file(path);
    const bool needed = path == master() || path == master() + ".six";
    EXPECT_EQ(search_with(path, "") > 0, true) << path;
    boost::filesystem::remove(path);
    const int missing = search_all();
    if (needed) {
      EXPECT_EQ(missing, static_cast<int>(std::size(kQueries))) << path;
    } else {
      EXPECT_EQ(missing, 0) << path;  // a missing count is one with no words
    }
    boost::filesystem::create_directory(path);
    EXPECT_EQ(search_all(), missing) << path;
    boost::filesystem::remove(path);
    write_file(path, bytes);
  }
  EXPECT_EQ(search_all(), 0);
}

// Sound chunks whose content does not fit the index: a list of word ids of
// a broken length, and a word id the sentence database does not know.
TEST_F(DamagedIndexTest, InconsistentDatabases) {
  const std::string cdb = master() + ".5.cdb";  // beat, moon, zebra, ...
  ASSERT_TRUE(boost::filesystem::exists(cdb));
  auto chunk_with = [](const std::string& key, const std::string& value) {
    std::ostringstream os;
    cdbpp::builder b(os);
    b.put(key.data(), static_cast<std::uint32_t>(key.size()), value.data(),
          static_cast<std::uint32_t>(value.size()));
    b.close();
    return os.str();
  };
  std::string id = "    ";
  store_le32(&id[0], 36);
  EXPECT_EQ(search_with(cdb, chunk_with("\x01"
                                        "b",
                                        id.substr(0, 3))) > 0,
            true);
  store_le32(&id[0], 999999);
  EXPECT_EQ(search_with(cdb, chunk_with("\x01"
                                        "b",
                                        id)) > 0,
            true);
  // Word ids out of order still give sound results.
  std::string ids;
  for (std::uint32_t v : {0xFFFFFFFFu, 36u, 36u, 0u}) {
    std::string four = "    ";
    store_le32(&four[0], v);
    ids += four;
  }
  search_with(cdb, chunk_with("\x01"
                              "b",
                              ids));
}

// A sound ".six" whose list of texts holds a code that no build writes (row
// id 0, a kind that is not one of the six, bit 31 set) is damage: -1, no
// hit, and the reader says the index is damaged.
TEST(DamagedCodesTest, CodesThatNameNoRowAreDamage) {
  core2::testing::temp_dir dir;
  const std::string master = dir.file("fuzzy.dat");
  ASSERT_TRUE(testing::build_index(master, {{search_kind_album, 5, "zebra"}}));
  const std::string six = read_file(master + ".six");
  std::string code(4, '\0');
  store_le32(&code[0], search_result_code(5, search_kind_album));
  const std::size_t at = six.find(code);
  ASSERT_NE(at, std::string::npos);
  for (std::uint32_t bad :
       {search_result_code(0, search_kind_album), search_result_code(5, 3),
        search_result_code(5, 64), search_result_code(5, search_kind_album) | 0x80000000u,
        search_result_code(5, 0)}) {
    std::string damaged = six;
    store_le32(&damaged[at], bad);
    write_file(master + ".six", damaged);
    word_splitter splitter(" \t\r\n");
    sentence_reader index(master, splitter);
    search_result_t codes;
    search_result_by_type_t by_kind;
    EXPECT_EQ(index.search("zebra", codes, by_kind, 0xFF, 0.7, measure_relaxed_overlap), -1) << bad;
    EXPECT_TRUE(index.damaged());
    EXPECT_TRUE(codes.empty() && by_kind.empty());
  }
  write_file(master + ".six", six);
  word_splitter splitter(" \t\r\n");
  sentence_reader index(master, splitter);
  search_result_t codes;
  search_result_by_type_t by_kind;
  EXPECT_EQ(index.search("zebra", codes, by_kind, 0xFF, 0.7, measure_relaxed_overlap), 1);
  EXPECT_FALSE(index.damaged());
  // A missing index is not damaged.
  sentence_reader missing(dir.file("none.dat"), splitter);
  EXPECT_EQ(missing.search("zebra", codes, by_kind, 0xFF, 0.7, measure_relaxed_overlap), -1);
  EXPECT_FALSE(missing.damaged());
}

}  // namespace
}  // namespace simstring
}  // namespace core2
