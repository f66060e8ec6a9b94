/*
 * Checks how cover pictures get their file names and how they reach the disk. SetUp makes the
 * test's own folder the artworks folder, so the paths from artwork_file_path lie inside it and
 * entries() shows what a write left there. Those paths have no extension; with_extension adds one
 * before write_artwork_file gets the path. A true result means that a file is in place, not that
 * this call wrote it.
 */
#include "importer/artwork_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <iterator>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "importer/tests/tag_fixture.h"
#include "utils/murmur_hash.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

class ArtworkFileTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::set_reader_settings(dir_.path().string()); }

  // Counts direct children only, so a folder counts as one whatever it holds.
  size_t entries() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
  }

  testing::temp_dir dir_;
};

TEST_F(ArtworkFileTest, NamesByAlbumAndAlbumArtistOrByThePicture) {
  // The hash runs over the UTF-8 bytes of album and artist joined with no separator. Band is a
  // literal of its own because the escape \xA9 would otherwise take in the hex digits B and a.
  const std::string key = std::string("Album \xC3\xA9") + "Band";
  EXPECT_EQ(artwork_file_path("Album \xC3\xA9", "Band", "x", 1),
            (dir_.path() / std::to_string(murmur_hash2(key.data(), key.size(), 0))).string());
  EXPECT_EQ(artwork_file_path("Album \xC3\xA9", "Band", "x", 1),
            artwork_file_path("Album \xC3\xA9", "Band", "y", 1));

  // With an empty album artist the name depends on the picture's bytes and size, not on the album.
  auto name = [](const char* album, const std::string& bytes) {
    return fs::path(artwork_file_path(album, "", bytes.data(), bytes.size())).filename().string();
  };
  const std::string a = name("Album", "picture");
  EXPECT_EQ(name("Other album", "picture"), a) << "the same picture is one file";
  EXPECT_NE(name("Album", "picturE"), a) << "a picture of the same size";
  EXPECT_EQ(name("Album", "picture"), a) << "the first picture again, after another";
  EXPECT_NE(name("Album", std::string("picture\0", 8)), a);
  // 26 characters: the prefix e_, 16 digits that vary with the content, then 8 for the size.
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(a.substr(0, 2), "e_");
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 2), std::string::npos) << a;
  EXPECT_EQ(a.substr(18), "00000007") << "the picture's size";

  EXPECT_EQ(with_extension("/x/123", ".png"), "/x/123.png");
  // Only the last path component loses its extension; the dot in the folder x.y stays.
  EXPECT_EQ(with_extension("/x.y/123.jpg", ".png"), "/x.y/123.png");
}

TEST_F(ArtworkFileTest, WritesOnceAndKeepsWhatIsThere) {
  const std::string path = dir_.file("1.jpg");
  EXPECT_TRUE(write_artwork_file(path, "first", 5));
  EXPECT_EQ(testing::file_contents(path), "first");
  EXPECT_TRUE(write_artwork_file(path, "second", 6));
  EXPECT_EQ(testing::file_contents(path), "first");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ArtworkFileTest, FailureIsReportedAndLeavesNothing) {
  EXPECT_FALSE(write_artwork_file(dir_.file("no/such/folder/1.jpg"), "data", 4));
  EXPECT_FALSE(write_artwork_file(dir_.file("empty.jpg"), "", 0));
  // No artworks folder set: the bare name is not written into the working
  // folder.
  testing::set_reader_settings("");
  const std::string bare = with_extension(artwork_file_path("A", "B", "data", 4), ".jpg");
  EXPECT_FALSE(write_artwork_file(bare, "data", 4));
  EXPECT_FALSE(fs::exists(bare));
  const std::string huge(kMaxArtworkBytes + 1, 'x');
  EXPECT_FALSE(write_artwork_file(dir_.file("huge.jpg"), huge.data(), huge.size()));
  // The target is a folder the rename cannot replace.
  fs::create_directories(dir_.path() / "taken.jpg" / "inner");
  EXPECT_TRUE(write_artwork_file(dir_.file("taken.jpg"), "data", 4));  // something is there
  // The one entry is the folder taken.jpg, so none of the refused writes left a file.
  EXPECT_EQ(entries(), 1u);
}

// A write that stops half-way (here: the file-size limit, as a full disk
// would) reports false and leaves no file, so the next song writes the
// cover again instead of finding a broken one present.
TEST_F(ArtworkFileTest, HalfWrittenCoverIsNeitherReportedNorLeft) {
  const std::string path = dir_.file("half.jpg");
  const std::string picture(64 * 1024, 'p');
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit drops, so the old one can be restored without privileges. The 64 KiB
  // picture is 16 times what fits.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = write_artwork_file(path, picture.data(), picture.size());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(entries(), 0u);
  EXPECT_TRUE(write_artwork_file(path, picture.data(), picture.size()));
  EXPECT_EQ(testing::file_contents(path), picture);
}

}  // namespace
}  // namespace core2
