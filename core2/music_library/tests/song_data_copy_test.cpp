/*
 * Checks how a song row becomes the record handed to callers, and how the playlist record reads
 * its flags. One song has no references and the other has a sync point, artwork and genre set, so
 * both the defaults and the loaded values are seen. The same songs are then fetched through the
 * facade for comparison.
 */
#include "music_library/song_data_copy.h"

#include <gtest/gtest.h>

#include "music_library/tests/library_fixture.h"

namespace core2 {
namespace {

class SongDataCopyTest : public testing::library_fixture {};

TEST_F(SongDataCopyTest, SongWithoutReferencesAndRemoteSong) {
  sync_point(4);
  const std::int64_t bare = song({"bare"});
  const std::int64_t remote = song({"remote", 0, 0, 2, 7, 4});
  exec("INSERT INTO artworks (artwork_filename) VALUES ('cover.jpg')");
  exec("INSERT INTO genre_sets (genset_text) VALUES ('Rock')");
  exec(
      {"UPDATE songs SET song_artwork_id = 1, song_genset_id = 1, song_year = 1999 "
       "WHERE song_id = ?",
       {remote}});
  // The bare song's NULL columns must come out as empty texts and zeros. A song with a sync point
  // counts as not local.
  struct expected {
    std::int64_t id;
    bool local;
    std::string artwork, genre;
    std::int32_t disc, track, year;
  } const cases[] = {{bare, true, "", "", 0, 0, 0},
                     {remote, false, "cover.jpg", "Rock", 2, 7, 1999}};
  for (const expected& e : cases) {
    core2::song row;
    ASSERT_TRUE(db().select({"SELECT * FROM songs WHERE song_id = ?", {e.id}}, row));
    row.composer = "ignored by the database";
    song_metadata m;
    // A value left over from earlier use, which the copy must overwrite.
    m.composer = "stale";
    copy_song_data(row, m);
    EXPECT_EQ(m.id, e.id);
    // Neither song has an album or artist, and a filled record shows this as -1.
    EXPECT_EQ(m.album_id, -1);
    EXPECT_EQ(m.artist_id, -1);
    EXPECT_TRUE(m.album_name.empty());
    EXPECT_TRUE(m.artist_name.empty());
    EXPECT_EQ(m.is_local, e.local);
    EXPECT_EQ(m.artwork_filename, e.artwork);  // loaded by key
    EXPECT_EQ(m.genre, e.genre);
    EXPECT_EQ(m.disc_number, e.disc);
    EXPECT_EQ(m.track, e.track);
    EXPECT_EQ(m.year, e.year);
    EXPECT_EQ(m.composer, "ignored by the database");
    // Read back through the facade, the composer is always empty.
    song_metadata fetched;
    ASSERT_TRUE(library->get_song(e.id, fetched));
    EXPECT_TRUE(fetched.composer.empty());
    EXPECT_EQ(fetched.is_local, e.local);
    EXPECT_EQ(fetched.genre, e.genre);
  }
  // A default record is "no song", unlike a filled one without album.
  EXPECT_EQ(empty_song_metadata().album_id, 0);
  EXPECT_EQ(empty_playlist_metadata().id, 0);
}

TEST(PlaylistMetadataTest, FlagTests) {
  // Bit 8 lifts the sync ban of bit 1 but not the write ban: 1 is read-only and not syncable,
  // while 9 = 8 + 1 is read-only and syncable.
  struct c {
    std::int64_t flags;
    bool read_only, syncable;
  } const cases[] = {{0, false, true},  {1, true, false}, {2, false, false},
                     {4, false, false}, {8, false, true}, {9, true, true}};
  for (const c& x : cases) {
    playlist_metadata p;
    p.flags = x.flags;
    EXPECT_EQ(p.is_read_only(), x.read_only) << x.flags;
    EXPECT_EQ(p.is_syncable(), x.syncable) << x.flags;
  }
}

}  // namespace
}  // namespace core2
