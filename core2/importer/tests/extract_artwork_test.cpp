#include "importer/extract_artwork.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "importer/taglib_holder.h"
#include "importer/tests/tag_fixture.h"
#include "utils/murmur_hash.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

class ExtractArtworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    artworks_ = dir_.path() / "artworks";
    fs::create_directories(artworks_);
    testing::set_reader_settings(artworks_.string());
  }

  testing::temp_dir dir_;
  fs::path artworks_;
};

// Every format carries its cover its own way; each is found and written.
TEST_F(ExtractArtworkTest, WritesTheEmbeddedCoverOfEveryFormat) {
  for (const char* ext : testing::kSeedExtensions) {
    SCOPED_TRACE(ext);
    const std::string path = testing::copy_seed(ext, dir_, std::string("c.") + ext);
    const std::string picture = std::string("picture of ") + ext;
    testing::write_cover(path, ext, "image/png", picture);

    std::string artwork;
    EXPECT_TRUE(extract_artwork(path, artwork));
    EXPECT_EQ(fs::path(artwork).parent_path(), artworks_);
    EXPECT_EQ(fs::path(artwork).extension().string(), ".png");
    EXPECT_EQ(testing::file_contents(artwork), picture);
  }
}

TEST_F(ExtractArtworkTest, NamesByAlbumAndAlbumArtistAndSkipsFilesWithoutCover) {
  const std::string path = testing::copy_seed("flac", dir_, "a.flac");
  {
    TagLib::FileRef ref(path.c_str());
    TagLib::PropertyMap properties = ref.file()->properties();
    properties.replace("ALBUM", TagLib::StringList("Album"));
    properties.replace("ALBUMARTIST", TagLib::StringList("Band"));
    ref.file()->setProperties(properties);
    ASSERT_TRUE(ref.save());
  }
  std::string artwork = "stale";
  EXPECT_FALSE(extract_artwork(path, artwork));
  EXPECT_EQ(artwork, "");

  testing::write_cover(path, "flac", "image/jpeg", "jpeg");
  EXPECT_TRUE(extract_artwork(path, artwork));
  const std::string key = "AlbumBand";
  EXPECT_EQ(fs::path(artwork).filename().string(),
            std::to_string(murmur_hash2(key.data(), key.size(), 0)) + ".jpg");

  // A hostile picture type writes nothing.
  const std::string hostile = testing::copy_seed("mp3", dir_, "h.mp3");
  testing::write_cover(hostile, "mp3", "image/../../evil", "x");
  EXPECT_FALSE(extract_artwork(hostile, artwork));
  EXPECT_EQ(artwork, "");
  EXPECT_FALSE(extract_artwork(dir_.file("missing.mp3"), artwork));
}

// The tag reader takes the cover and the album artist of every format,
// not only of MPEG and MP4: FLAC and Ogg covers showed nowhere, and an M4A
// and an MP3 of one album (or same-named albums of two artists in FLAC)
// were told apart wrongly without the album artist.
TEST_F(ExtractArtworkTest, TagReaderTakesTheCoverAndAlbumArtistOfEveryFormat) {
  for (const char* ext : testing::kSeedExtensions) {
    SCOPED_TRACE(ext);
    const std::string path = testing::copy_seed(ext, dir_, std::string("r.") + ext);
    {
      TagLib::FileRef ref(path.c_str());
      ASSERT_FALSE(ref.isNull());
      TagLib::PropertyMap properties = ref.file()->properties();
      properties.replace("ALBUM", TagLib::StringList("Album of " + std::string(ext)));
      properties.replace("ALBUMARTIST", TagLib::StringList("Band"));
      ref.file()->setProperties(properties);
      ASSERT_TRUE(ref.save());
    }
    const std::string picture = std::string("cover of ") + ext;
    testing::write_cover(path, ext, "image/png", picture);
    song s;
    s.song_filename = path;
    artist ar;
    album al;
    artwork aw;
    std::string genre;
    EXPECT_TRUE(taglib_holder::instance().fill(s, ar, al, aw, genre));
    const std::string format(ext);
    // The generic property map of these formats has no album artist.
    if (format != "wma" && format != "asf" && format != "aif" && format != "aiff" &&
        format != "wav" && format != "tta") {
      EXPECT_EQ(al.album_artist_name, "Band");
    }
    ASSERT_NE(aw.artwork_filename, "");
    EXPECT_EQ(testing::file_contents(aw.artwork_filename), picture);
  }
}

// Importers read under the tag reader's lock while a sync step extracts
// covers without it: every writer of one album's cover ends with the same
// complete file.
TEST_F(ExtractArtworkTest, ConcurrentWritersOfOneCoverLeaveOneCompleteFile) {
  const std::string picture(256 * 1024, 'c');
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    const std::string path = testing::copy_seed("mp3", dir_, "s" + std::to_string(i) + ".mp3");
    testing::generic_tags tags;
    tags.title = "T";
    tags.album = "Shared";
    testing::write_generic_tags(path, tags);
    testing::id3v2_writer(path).text("TPE2", "Band").picture("image/jpeg", picture).save();
    paths.push_back(path);
  }
  std::vector<std::string> results(paths.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        extract_artwork(paths[i], results[i]);
        return;
      }
      song s;
      s.song_filename = paths[i];
      artist ar;
      album al;
      artwork aw;
      std::string genre;
      taglib_holder::instance().fill(s, ar, al, aw, genre);
      results[i] = aw.artwork_filename;
    });
  }
  for (std::thread& t : threads) t.join();

  const std::string key = "SharedBand";
  const std::string expected =
      (artworks_ / (std::to_string(murmur_hash2(key.data(), key.size(), 0)) + ".jpg")).string();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
  EXPECT_EQ(testing::file_contents(expected), picture);
  EXPECT_EQ(std::distance(fs::directory_iterator(artworks_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace core2
