/*
 * Runs the playlist refresh callback against a started library and checks through SQL what it
 * leaves in the playlist tables. The fixture first stores the playlist's name as a setting. Tests
 * then add songs, call the callback and compare the stored song ids, in playlist order, with the
 * expected ones.
 */
#include "synchronization/recently_added_playlist.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/started_library.h"

namespace core2 {
namespace {

class RecentlyAddedPlaylistTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The queries below repeat this name as a literal, so both must change together.
    settings_store::instance().set_string(settings_keys::recently_added_playlist_name,
                                          "Recently Added", false);
  }
  void add_songs(int n) {
    // The counter carries on between calls, so a later batch gets fresh file names: 10 songs, then
    // 3, end at song12.mp3.
    for (int i = 0; i < n; ++i) add_song("song" + std::to_string(next_++) + ".mp3");
  }
  std::vector<std::int64_t> entries() {
    return numbers(
        "SELECT pls_song_id FROM playlist_songs JOIN playlists ON pls_playlist_id = playlist_id "
        "WHERE playlist_name = 'Recently Added' ORDER BY pls_song_order");
  }
  // The newest `n` song ids up to `last`, newest first.
  static std::vector<std::int64_t> newest(std::int64_t last, int n) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(last - i);
    return ids;
  }
  int next_ = 0;
};

TEST_F(RecentlyAddedPlaylistTest, HoldsTheFiftyNewestSongsNewestFirst) {
  add_songs(60);
  update_recently_added_playlist_callback();
  EXPECT_EQ(number("SELECT playlist_flags FROM playlists WHERE playlist_name = 'Recently Added'"),
            5);  // read-only and hidden
  // Relies on song ids counting up from 1 in insertion order: 60 down to 11 stay, 1 to 10 drop
  // out.
  EXPECT_EQ(entries(), newest(60, 50));
  EXPECT_EQ(number("SELECT playlist_song_count FROM playlists WHERE playlist_name = "
                   "'Recently Added'"),
            50);
  // entries() proves only relative order; this pins the positions to 0 through 49.
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlist_songs WHERE pls_song_order BETWEEN 0 AND 49"),
            50);
}

TEST_F(RecentlyAddedPlaylistTest, RunAgainReplacesTheEntriesOfTheSamePlaylist) {
  add_songs(10);
  update_recently_added_playlist_callback();
  add_songs(3);
  update_recently_added_playlist_callback();
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists"), 1);
  EXPECT_EQ(entries(), newest(13, 13));
  // Autocommit being on shows that no transaction was left open.
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(RecentlyAddedPlaylistTest, EmptyLibraryMakesAnEmptyPlaylist) {
  update_recently_added_playlist_callback();
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists WHERE playlist_name = 'Recently Added'"), 1);
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace core2
