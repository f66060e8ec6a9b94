/*
 * Checks how server tags are laid over a song: each test takes a `server_tags` value, runs one
 * filler on a song and reads the links back through `peek()`. The fixture gives the first two
 * tests a song that already sits on a stored album, so that keeping the album can be told from
 * moving to another. The last test starts from a blank song and feeds broken and oversized text.
 */
#include "importer/json_fill_song_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/started_library.h"
#include "music_library/song_tag_operations.h"
#include "orm/transaction.h"

namespace core2 {
namespace {

class JsonFillSongTagsTest : public testing::started_library {
 protected:
  // A song on album `name` by `album_artist`.
  song on_album(const std::string& name, const std::string& album_artist) {
    album al;
    al.album_name = name;
    al.album_artist_name = album_artist;
    {
      // The inner block ends the transaction before the song is linked to the album.
      orm::transaction t(db());
      EXPECT_TRUE(db().insert(al));
    }
    song s;
    s.song_filename = "/music/a.mp3";
    s.song_title = "old title";
    s.set_album(db(), &al, true);
    return s;
  }
  static server_tags answer(const std::string& album) {
    server_tags t;
    t.title = "New Title";
    t.artist = "New Artist";
    t.album = album;
    t.genre = "rock/POP; rock";
    t.song_id = "srv-42";
    return t;
  }
};

TEST_F(JsonFillSongTagsTest, SameAlbumNameKeepsTheAlbumArtist) {
  song s = on_album("X", "Y");
  // Taken before `fill`, which may replace the link.
  const std::int64_t album_id = s.song_album.peek()->album_id;
  const server_tags tags = answer("X");
  json_fill_song_tags filler(tags, didDefault);
  filler.fill(s);
  EXPECT_EQ(s.song_title, "New Title");
  EXPECT_EQ(s.song_server_id, "srv-42");
  EXPECT_EQ(s.song_artist.peek()->artist_name, "New Artist");
  EXPECT_EQ(s.song_album.peek()->album_id, album_id);
  // "rock/POP; rock" splits at both separators, the two "rock" become one, and capitals are evened
  // out.
  EXPECT_EQ(genre_text(s), "Pop, Rock");
  EXPECT_EQ(number("SELECT COUNT(*) FROM albums"), 1);
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(JsonFillSongTagsTest, OtherAlbumNameGivesAnAlbumWithoutAlbumArtist) {
  song s = on_album("X", "Y");
  const server_tags tags = answer("Z");
  json_fill_song_tags filler(tags, didDefault);
  filler.fill(s);
  ASSERT_FALSE(s.song_album.is_null());
  EXPECT_EQ(s.song_album.peek()->album_name, "Z");
  EXPECT_EQ(s.song_album.peek()->album_artist_name, "");
  EXPECT_EQ(number("SELECT COUNT(*) FROM albums WHERE album_name = 'Z' AND album_artist_name IS "
                   "NULL"),
            1);
}

TEST_F(JsonFillSongTagsTest, HostileTextsAreBoundedAndMadeValid) {
  song s;
  server_tags tags = answer("");
  // A lone UTF-8 lead byte after 100000 letters: the cut at 4096 bytes leaves only letters.
  tags.title = std::string(100000, 'a') + "\xC3";
  tags.artist = "bad \xFF byte";
  json_fill_song_tags filler(tags, didDefault);
  filler.fill(s);
  EXPECT_LE(s.song_title.size(), 4096u);
  EXPECT_EQ(s.song_title, std::string(4096, 'a'));
  // The byte 0xFF cannot occur in UTF-8; U+FFFD, three bytes, stands in its place.
  EXPECT_EQ(s.song_artist.peek()->artist_name, "bad \xEF\xBF\xBD byte");
  EXPECT_TRUE(s.song_album.is_null());  // no album name: no album link
}

}  // namespace
}  // namespace core2
