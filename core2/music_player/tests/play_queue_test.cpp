/*
 * Checks the play queue against a real library database, where it is an ordinary playlist found by
 * the name in the settings. Songs go in through the queue or through the collections manager,
 * leave from the head, and the tests compare what was taken with the rows left behind. The last
 * test does both at once from two threads.
 */
#include "music_player/play_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"

namespace core2 {
namespace {

class PlayQueueTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The queue finds its playlist by this name, so it is set before a test first asks for the
    // queue.
    settings_store::instance().set_string(settings_keys::play_queue_playlist_name, "Play Queue",
                                          false);
  }
};

TEST_F(PlayQueueTest, CreatesALocalPlaylistNamedByTheSetting) {
  const std::int64_t id = play_queue::instance().playlist_id();
  ASSERT_GT(id, 0);
  EXPECT_EQ(number("SELECT playlist_id FROM playlists WHERE playlist_name = 'Play Queue'"), id);
  EXPECT_EQ(number("SELECT playlist_flags FROM playlists"), 2);
  // Autocommit is on only when no transaction was left open by creating the playlist.
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(PlayQueueTest, AUserPlaylistOfThatNameBecomesTheQueueWithItsFlags) {
  // 'Play Queue' is the second row, so id 2 shows that the name decides and not the first playlist
  // found. Its flags stay 8, where a playlist the queue creates itself gets 2.
  exec(
      "INSERT INTO playlists (playlist_name, playlist_flags) VALUES ('Other', 8), "
      "('Play Queue', 8)");
  EXPECT_EQ(play_queue::instance().playlist_id(), 2);
  EXPECT_EQ(number("SELECT playlist_flags FROM playlists WHERE playlist_id = 2"), 8);
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists"), 2);
}

TEST_F(PlayQueueTest, SongsLeaveInQueueOrderAndASongQueuedTwiceComesTwice) {
  const std::int64_t a = add_song("a.mp3"), b = add_song("b.mp3");
  play_queue& queue = play_queue::instance();
  EXPECT_EQ(queue.size(), 0);
  ASSERT_TRUE(queue.add_songs({b, a, b}));
  EXPECT_EQ(queue.size(), 3);
  song_metadata head;
  ASSERT_TRUE(queue.next_song(head));
  EXPECT_EQ(head.id, b);
  EXPECT_EQ(queue.size(), 3);  // reading does not remove
  std::vector<std::int64_t> taken;
  song_metadata song;
  while (queue.take_first(song)) taken.push_back(song.id);
  // The queue holds entries and not distinct songs: b is at both ends and each take removes one
  // entry.
  EXPECT_EQ(taken, (std::vector<std::int64_t>{b, a, b}));
  EXPECT_EQ(queue.size(), 0);
  EXPECT_FALSE(queue.remove_first());
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(PlayQueueTest, EntriesOfDeletedSongsAreSkipped) {
  const std::int64_t a = add_song("a.mp3"), b = add_song("b.mp3");
  ASSERT_TRUE(play_queue::instance().add_songs({a, b}));
  // With foreign keys enforced the delete could be refused or take the playlist entry along.
  // Switched off, it leaves the entry of `a` pointing at no song.
  exec("PRAGMA foreign_keys = OFF");
  exec({"DELETE FROM songs WHERE song_id = ?", {a}});
  song_metadata song;
  ASSERT_TRUE(play_queue::instance().take_first(song));
  EXPECT_EQ(song.id, b);
  // One take used up both entries: the dangling one of `a` was removed on the way to b.
  EXPECT_EQ(play_queue::instance().size(), 0);
}

// The player takes the head while the GUI inserts at the head: every song
// is either taken once or still queued, none is lost or taken twice.
TEST_F(PlayQueueTest, TakingTheHeadRacingInsertsAtTheHeadLosesNothing) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(add_song("s" + std::to_string(i) + ".mp3"));
  play_queue& queue = play_queue::instance();
  // Only the player thread touches this until join(), so it needs no lock.
  std::vector<std::int64_t> taken;
  std::atomic<bool> done{false};
  std::thread player([&] {
    song_metadata song;
    // An empty queue does not end the loop while inserts may still come. Once `done` is set, the
    // loop goes on until the remaining songs are taken.
    while (!done.load() || queue.size() > 0) {
      if (queue.take_first(song)) taken.push_back(song.id);
    }
  });
  for (std::int64_t id : ids) {
    // Position 0 puts each song at the head, the very place the other thread takes from.
    ASSERT_TRUE(
        collections_manager::instance().add_songs_to_playlist(queue.playlist_id(), {id}, 0, false));
  }
  done = true;
  player.join();
  std::sort(taken.begin(), taken.end());
  // The ids were handed out in ascending order, so the sorted list equals `ids` only if each song
  // was taken exactly once.
  EXPECT_EQ(taken, ids);
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlist_songs"), 0);
}

}  // namespace
}  // namespace core2
