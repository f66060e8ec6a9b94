/*
 * Checks genre_text, set_genre_text, copy_tags_to and same_tags against a started library with a
 * real song table. The fixture builds songs with fixed tags, writes rows inside their own
 * transactions and reads a song back so that its references load by key. Each test then changes a
 * song, or a copy of one, and looks at the genre text or at the comparison with the original.
 */
#include "music_library/song_tag_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/testing/started_library.h"
#include "orm/transaction.h"

namespace core2 {
namespace {

class SongTagOperationsTest : public testing::started_library {
 protected:
  bool set_genre(song& s, const std::string& text) {
    orm::transaction t(db());
    return set_genre_text(s, db(), text);
  }
  // A stored song read back, so that its references load from the table.
  song stored(song s) {
    {
      // The inner block ends the transaction before the select runs. tagged() sets no song_id, so
      // the select relies on the key that the insert leaves in s; the caller's own song stays as
      // it was, because s is a copy.
      orm::transaction t(db());
      EXPECT_TRUE(db().insert(s));
    }
    song back;
    EXPECT_TRUE(db().select({"SELECT * FROM songs WHERE song_id = ?", {s.song_id}}, back));
    return back;
  }
  template <typename Row>
  Row inserted(Row row) {
    // The row is a by-value copy, so callers must keep the returned one, as in a = inserted(a).
    orm::transaction t(db());
    EXPECT_TRUE(db().insert(row));
    return row;
  }
  // Fills each plain tag that the change table further down alters, and leaves the artist, album
  // and genre references unset.
  song tagged(const std::string& file) {
    song s;
    s.song_filename = file;
    s.song_title = "Title";
    s.composer = "Composer";
    s.song_copyright = "(c)";
    s.song_duration = 180000;
    s.song_track = 3;
    s.song_disc_number = 1;
    s.song_year = 1999;
    s.song_content_hash = 77;
    s.song_tag_state = 2;
    return s;
  }
};

TEST_F(SongTagOperationsTest, GenreTextFollowsTheSongsGenreSet) {
  song s = tagged("a.mp3");
  EXPECT_EQ(genre_text(s), "");
  // Both "/" and ";" separate names. The three pieces become two genres: "rock" and "POP" change
  // case, the second "rock" is dropped, and Pop comes out ahead of Rock despite the input order.
  ASSERT_TRUE(set_genre(s, "rock/POP; rock"));
  EXPECT_EQ(genre_text(s), "Pop, Rock");

  // The reference reaches the row with the insert and loads back by key.
  song back = stored(s);
  EXPECT_EQ(genre_text(back), "Pop, Rock");

  // A text of separators only clears the set and is no failure; so does
  // an empty text.
  ASSERT_TRUE(set_genre(back, ",;"));
  EXPECT_TRUE(back.song_genre_set.is_null());
  // Sets a genre again so that the empty text below has something to clear.
  ASSERT_TRUE(set_genre(back, "Jazz"));
  ASSERT_TRUE(set_genre(back, ""));
  EXPECT_EQ(genre_text(back), "");
}

TEST_F(SongTagOperationsTest, FailedResolveClearsAndAnswersFalse) {
  song s = tagged("a.mp3");
  ASSERT_TRUE(set_genre(s, "Jazz"));
  // From here on an insert into genres aborts. "Jazz" was resolved before, but "Blues" needs a new
  // row and so fails.
  exec("CREATE TEMP TRIGGER no_genres BEFORE INSERT ON genres BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_FALSE(set_genre(s, "Blues"));
  // The earlier Jazz reference is not kept after a failure.
  EXPECT_TRUE(s.song_genre_set.is_null());
}

TEST_F(SongTagOperationsTest, CopiedTagsAreTheSameAndEachTagCounts) {
  artist a;
  a.artist_name = "Artist";
  a = inserted(a);
  album al;
  al.album_name = "Album";
  al = inserted(al);

  song original = tagged("a.mp3");
  original.set_artist(db(), &a, true);
  original.set_album(db(), &al, true);
  ASSERT_TRUE(set_genre(original, "Rock"));

  song copy;
  copy.song_filename = "b.mp3";
  copy_tags_to(original, copy);
  EXPECT_EQ(copy.song_filename, "b.mp3");
  EXPECT_TRUE(copy.song_artist.is_null());  // references are not copied
  // The plain tags agree by now; only the missing references make the songs differ.
  EXPECT_FALSE(same_tags(original, copy));
  copy.set_artist(db(), &a, true);
  copy.set_album(db(), &al, true);
  ASSERT_TRUE(set_genre(copy, "rock"));
  EXPECT_TRUE(same_tags(original, copy));

  // Every compared tag makes a difference on its own.
  const std::function<void(song&)> changes[] = {
      [](song& s) { s.song_tag_state = 9; },     [](song& s) { s.song_title = "title"; },
      [](song& s) { s.song_duration += 1; },     [](song& s) { s.composer = "Other"; },
      [](song& s) { s.song_copyright.clear(); }, [](song& s) { s.song_track = 4; },
      [](song& s) { s.song_disc_number = 2; },   [](song& s) { s.song_year = 2000; },
      [](song& s) { s.song_content_hash = 78; }, [](song& s) { s.song_genre_set.reset(); },
      [](song& s) { s.song_artist.reset(); },    [](song& s) { s.song_album.reset(); },
  };
  // Zero-based index into the table, named in a failure message: 0 is the tag state, 9 the genre
  // set, 11 the album.
  int n = 0;
  for (const auto& change : changes) {
    // A fresh copy each round, so that one change cannot hide behind an earlier one.
    song changed = copy;
    change(changed);
    EXPECT_FALSE(same_tags(original, changed)) << "change " << n;
    // Compared both ways round, because the last three changes leave a null reference on one side
    // only.
    EXPECT_FALSE(same_tags(changed, original)) << "change " << n;
    ++n;
  }

  // Artists and albums compare by name, not by row.
  artist namesake;
  // This artist is not inserted; the comparison has just the object in memory to go by.
  namesake.artist_id = 999;
  namesake.artist_name = "Artist";
  song renamed = copy;
  renamed.set_artist(db(), &namesake, true);
  EXPECT_TRUE(same_tags(original, renamed));
  // The id stays 999 while the name changes, so the name alone turns the answer to false.
  namesake.artist_name = "Other";
  renamed.set_artist(db(), &namesake, true);
  EXPECT_FALSE(same_tags(original, renamed));
}

TEST_F(SongTagOperationsTest, SongsWithoutReferencesCompareEqual) {
  // The file names differ, yet the songs must compare equal: a file name is not a compared tag.
  song a = tagged("a.mp3");
  song b = tagged("b.mp3");
  EXPECT_TRUE(same_tags(a, b));
  song back_a = stored(a);
  song back_b = stored(b);
  EXPECT_TRUE(same_tags(back_a, back_b));
}

}  // namespace
}  // namespace core2
