#include "fuzzy/writer.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "fuzzy/cdbpp.h"
#include "fuzzy/index_files.h"
#include "fuzzy/search_result.h"
#include "fuzzy/tests/index_builder.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace simstring {
namespace {

using testing::build_index;
using testing::read_file;
using testing::row;

std::string u32(std::uint32_t v) {
  std::string s;
  append_le32(s, v);
  return s;
}

std::string master_header(std::uint32_t size, std::uint32_t words, std::uint32_t max_size) {
  return "SSDB" + u32(0x62445371) + u32(2) + u32(size) + u32(1) + u32(2) + u32(1) + u32(words) +
         u32(max_size);
}

std::vector<std::string> cdb_files(const boost::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : boost::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".cdb") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The value stored under `key` in the chunk file `path`, or "<absent>".
std::string value_in(const std::string& path, const std::string& key) {
  const std::string image = read_file(path);
  cdbpp::database db;
  db.open(image.data(), image.size());
  std::size_t size;
  const unsigned char* v = db.get(key.data(), key.size(), &size);
  return v == nullptr ? "<absent>" : std::string(reinterpret_cast<const char*>(v), size);
}

TEST(WriterTest, EmptyIndexGoldenBytes) {
  core2::testing::temp_dir dir;
  const std::string master = dir.file("fuzzy.dat");
  ASSERT_TRUE(build_index(master, {}));
  EXPECT_EQ(read_file(master), master_header(36, 0, 0));
  std::string six = "CDB+" + u32(2064) + u32(1) + u32(0x62445371);
  six.append(2048, '\0');
  EXPECT_EQ(read_file(master + ".six"), six);
  EXPECT_TRUE(cdb_files(dir.path()).empty());
}

// The album "Blue Moon" (id 7) and the genre "Blue" (id 3): two words, blue
// first; blue's texts in indexing order, album before genre.
TEST(WriterTest, SmallIndexGoldenBytes) {
  core2::testing::temp_dir dir;
  const std::string master = dir.file("fuzzy.dat");
  ASSERT_TRUE(
      build_index(master, {{search_kind_album, 7, "Blue Moon"}, {search_kind_genre, 3, "Blue"}}));
  EXPECT_EQ(read_file(master), master_header(46, 2, 5) + std::string("blue\0moon\0", 10));

  const std::string album7 = u32(search_result_code(7, search_kind_album));
  const std::string genre3 = u32(search_result_code(3, search_kind_genre));
  EXPECT_EQ(value_in(master + ".six", u32(36)), album7 + genre3);
  EXPECT_EQ(value_in(master + ".six", u32(41)), album7);
  EXPECT_EQ(value_in(master + ".six", u32(37)), "<absent>");

  // Both words have 5 bigrams; keys carry no NUL.
  EXPECT_EQ(cdb_files(dir.path()), std::vector<std::string>{"fuzzy.dat.5.cdb"});
  const std::string cdb = master + ".5.cdb";
  EXPECT_EQ(value_in(cdb,
                     "\x01"
                     "b"),
            u32(36));
  EXPECT_EQ(value_in(cdb, "lu"), u32(36));
  EXPECT_EQ(value_in(cdb, "e\x01"), u32(36));
  EXPECT_EQ(value_in(cdb, "oo"), u32(41));
  EXPECT_EQ(value_in(cdb, "n\x01"), u32(41));
  EXPECT_EQ(value_in(cdb, std::string("lu\0", 3)), "<absent>");
  // Records in ascending byte order of the n-grams: the first record after
  // the header is "\x01b".
  const std::string image = read_file(cdb);
  EXPECT_EQ(image.substr(2064, 10), u32(2) +
                                        "\x01"
                                        "b" +
                                        u32(4));
}

TEST(WriterTest, CodesPerWordAndIdsPerNgram) {
  core2::testing::temp_dir dir;
  const std::string master = dir.file("fuzzy.dat");
  ASSERT_TRUE(build_index(master, {{search_kind_song, 5, "Go go GO away"},
                                   {search_kind_artist, 2, "away"},
                                   {search_kind_song, 1, "go no"},
                                   {search_kind_song, (1u << 24), "go far"},
                                   {search_kind_song, (1u << 24) - 1, "far"}}));
  // Words in the order met: go (36), away (39), no (44), far (47); the row
  // with id 2^24 is left out, so "far" first comes from the next row.
  EXPECT_EQ(read_file(master).substr(36), std::string("go\0away\0no\0far\0", 15));
  const std::string song5 = u32(search_result_code(5, search_kind_song));
  // A word repeated in one text adds its code once; codes keep indexing
  // order, not sorted.
  EXPECT_EQ(value_in(master + ".six", u32(36)),
            song5 + u32(search_result_code(1, search_kind_song)));
  EXPECT_EQ(value_in(master + ".six", u32(39)),
            song5 + u32(search_result_code(2, search_kind_artist)));
  EXPECT_EQ(value_in(master + ".six", u32(47)),
            u32(search_result_code(0xFFFFFF, search_kind_song)));
  // go and no both have 3 bigrams; "o\x01" belongs to both, ascending,
  // "\x01n" to no only.
  EXPECT_EQ(value_in(master + ".3.cdb", "o\x01"), u32(36) + u32(44));
  EXPECT_EQ(value_in(master + ".3.cdb", "\x01n"), u32(44));
  EXPECT_EQ(cdb_files(dir.path()),
            (std::vector<std::string>{"fuzzy.dat.3.cdb", "fuzzy.dat.4.cdb", "fuzzy.dat.5.cdb"}));
}

// A cancelled build drops what it collected: nothing more is written, not
// at discard and not when the writer is closed or destroyed.
TEST(WriterTest, DiscardWritesNothingMore) {
  core2::testing::temp_dir dir;
  const std::string master = dir.file("fuzzy.dat");
  {
    const ngram_generator gen(2, true);
    word_splitter splitter(" \t\r\n");
    sentence_writer writer(master, gen, splitter);
    ASSERT_TRUE(writer.insert("blue moon", 1, search_kind_song));
    ASSERT_TRUE(writer.insert("night", 2, search_kind_album));
    writer.discard();
    EXPECT_FALSE(writer.is_open());
    EXPECT_FALSE(writer.insert("more", 3, search_kind_song));
    EXPECT_TRUE(writer.close());
  }
  EXPECT_FALSE(boost::filesystem::exists(master + ".six"));
  EXPECT_TRUE(cdb_files(dir.path()).empty());
  // The master file keeps its provisional header: no reader takes it.
  EXPECT_EQ(read_file(master).substr(12, 4), u32(0));
}

TEST(WriterTest, FailuresAreReported) {
  core2::testing::temp_dir dir;
  const ngram_generator gen;
  word_splitter splitter(" ");
  {
    // The master file cannot be created: the writer stays closed.
    const std::string master = dir.file("missing/fuzzy.dat");
    sentence_writer writer(master, gen, splitter);
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(writer.error(), "Failed to open a file for writing: " + master);
    EXPECT_FALSE(writer.insert("word", 1, 1));
  }
  {
    // The ".six" file cannot be created: a folder stands in its place.
    const std::string master = dir.file("fuzzy.dat");
    boost::filesystem::create_directory(master + ".six");
    sentence_writer writer(master, gen, splitter);
    EXPECT_TRUE(writer.insert("word", 1, 1));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(writer.error(), "Failed to crate .six file\n");
    // The master file and the n-gram databases are complete all the same.
    EXPECT_EQ(read_file(master).size(), 41u);
    EXPECT_TRUE(boost::filesystem::exists(master + ".5.cdb"));
    EXPECT_TRUE(writer.close());  // closed: nothing more to do
  }
}

}  // namespace
}  // namespace simstring
}  // namespace core2
