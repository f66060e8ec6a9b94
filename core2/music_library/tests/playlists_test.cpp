#include "music_library/playlists.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "orm/transaction.h"
#include "synchronization/synchronization_manager.h"

namespace core2 {
namespace {

class PlaylistsTest : public testing::started_library {
 protected:
  std::int64_t find_or_create(const std::string& name, bool read_only, bool hidden, bool local) {
    orm::transaction t(db());
    return find_or_create_playlist(db(), name, read_only, hidden, local);
  }
  std::vector<std::int64_t> entries(std::int64_t playlist) {
    return numbers("SELECT pls_song_id FROM playlist_songs WHERE pls_playlist_id = " +
                   std::to_string(playlist) + " ORDER BY pls_song_order");
  }
  std::vector<std::int64_t> orders(std::int64_t playlist) {
    return numbers("SELECT pls_song_order FROM playlist_songs WHERE pls_playlist_id = " +
                   std::to_string(playlist) + " ORDER BY pls_song_order");
  }
  std::vector<std::int64_t> songs(int n) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(add_song("s" + std::to_string(next_++) + ".mp3"));
    return ids;
  }
  int next_ = 0;
};

TEST_F(PlaylistsTest, FindOrCreateFlagsAndExistingPlaylists) {
  struct row {
    bool read_only, hidden, local;
    std::int64_t flags;
  } const cases[] = {{false, false, false, 0}, {true, false, false, 1}, {false, false, true, 2},
                     {false, true, false, 4},  {true, true, false, 5},  {true, true, true, 7}};
  int n = 0;
  for (const row& c : cases) {
    const std::string name = "list " + std::to_string(n++);
    const std::int64_t id = find_or_create(name, c.read_only, c.hidden, c.local);
    ASSERT_GT(id, 0) << name;
    EXPECT_EQ(
        number("SELECT playlist_flags FROM playlists WHERE playlist_id = " + std::to_string(id)),
        c.flags)
        << name;
    // Found again by its exact name, whatever the flags asked for now.
    EXPECT_EQ(find_or_create(name, !c.read_only, !c.hidden, !c.local), id) << name;
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists"), 6);
  // A playlist that cannot be inserted (a name is required).
  EXPECT_EQ(find_or_create("", false, false, false), -1);
}

TEST_F(PlaylistsTest, InsertMovesLaterEntriesAndCommitsEveryHundredRows) {
  const std::int64_t list = find_or_create("big", false, false, false);
  const auto first = songs(2);
  {
    orm::transaction t(db());
    ASSERT_TRUE(insert_playlist_songs(db(), list, first, 0));
  }
  const auto many = songs(250);
  {
    orm::transaction t(db());
    ASSERT_TRUE(insert_playlist_songs(db(), list, many, 1));
  }
  auto expected = std::vector<std::int64_t>{first[0]};
  expected.insert(expected.end(), many.begin(), many.end());
  expected.push_back(first[1]);
  EXPECT_EQ(entries(list), expected);
  std::vector<std::int64_t> gapless;
  for (std::int64_t i = 0; i < 252; ++i) gapless.push_back(i);
  EXPECT_EQ(orders(list), gapless);
  EXPECT_EQ(number("SELECT playlist_song_count FROM playlists WHERE playlist_id = " +
                   std::to_string(list)),
            252);
}

TEST_F(PlaylistsTest, CountsLeaveOutMissingSongsAndCountRemoteOnes) {
  const std::int64_t list = find_or_create("mixed", false, false, false);
  const std::int64_t local = add_song("local.mp3");
  const std::int64_t remote = add_song("remote.mp3", "peer");
  exec("PRAGMA foreign_keys = OFF");
  exec("INSERT INTO playlist_songs VALUES (" + std::to_string(list) + ", " + std::to_string(local) +
       ", 0), (" + std::to_string(list) + ", " + std::to_string(remote) + ", 1), (" +
       std::to_string(list) + ", 999, 2)");
  exec("PRAGMA foreign_keys = ON");
  exec("UPDATE playlists SET playlist_song_count = 0, playlist_remote_song_count = 0");
  for (std::int64_t which : {list, std::int64_t{0}}) {
    {
      orm::transaction t(db());
      update_playlist_counts(db(), which);
    }
    EXPECT_EQ(number("SELECT playlist_song_count FROM playlists"), 2) << which;
    EXPECT_EQ(number("SELECT playlist_remote_song_count FROM playlists"), 1) << which;
    exec("UPDATE playlists SET playlist_song_count = 0, playlist_remote_song_count = 0");
  }
}

TEST_F(PlaylistsTest, FacadeEditsHonourReadOnlyUnlessForced) {
  const std::int64_t list = find_or_create("locked", true, false, false);
  const auto ids = songs(3);
  auto& library = collections_manager::instance();
  EXPECT_FALSE(library.add_songs_to_playlist(list, ids, -1, false));
  EXPECT_TRUE(entries(list).empty());
  ASSERT_TRUE(library.add_songs_to_playlist(list, ids, -1, true));
  ASSERT_TRUE(library.add_songs_to_playlist(list, {ids[2]}, -1, true));  // appended
  EXPECT_EQ(entries(list), (std::vector<std::int64_t>{ids[0], ids[1], ids[2], ids[2]}));
  EXPECT_FALSE(library.clear_playlist(list, false));
  EXPECT_EQ(entries(list).size(), 4u);
  EXPECT_TRUE(library.clear_playlist(list, true));
  EXPECT_TRUE(entries(list).empty());
  EXPECT_EQ(number("SELECT playlist_song_count FROM playlists"), 0);
  // Missing playlists.
  EXPECT_FALSE(library.clear_playlist(12345, true));
  EXPECT_FALSE(library.add_songs_to_playlist(12345, ids, 0, true));
}

TEST_F(PlaylistsTest, EditOfASyncablePlaylistArmsTheSyncTimer) {
  const auto ids = songs(1);
  auto& library = collections_manager::instance();
  auto& sync = synchronization_manager::instance();
  const std::int64_t local = find_or_create("local", false, false, true);
  ASSERT_TRUE(library.add_songs_to_playlist(local, ids, 0, false));
  EXPECT_EQ(sync.timer_flags(), 0);
  const std::int64_t shared = find_or_create("shared", false, false, false);
  ASSERT_TRUE(library.add_songs_to_playlist(shared, ids, 0, false));
  EXPECT_EQ(sync.timer_flags(), 2);
}

}  // namespace
}  // namespace core2
