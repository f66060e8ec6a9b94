#include "music_player/play_queue.h"

#include <gtest/gtest.h>

#include "core/testing/started_library.h"

namespace core2 {
namespace {

class PlayQueueTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    settings_store::instance().set_string(settings_keys::play_queue_playlist_name, "Play Queue",
                                          false);
  }
};

TEST_F(PlayQueueTest, CreatesALocalPlaylistNamedByTheSetting) {
  const std::int64_t id = play_queue::instance().playlist_id();
  ASSERT_GT(id, 0);
  EXPECT_EQ(number("SELECT playlist_id FROM playlists WHERE playlist_name = 'Play Queue'"), id);
  EXPECT_EQ(number("SELECT playlist_flags FROM playlists"), 2);
  EXPECT_TRUE(db().is_autocommit());
}

TEST_F(PlayQueueTest, AUserPlaylistOfThatNameBecomesTheQueueWithItsFlags) {
  exec(
      "INSERT INTO playlists (playlist_name, playlist_flags) VALUES ('Other', 8), "
      "('Play Queue', 8)");
  EXPECT_EQ(play_queue::instance().playlist_id(), 2);
  EXPECT_EQ(number("SELECT playlist_flags FROM playlists WHERE playlist_id = 2"), 8);
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists"), 2);
}

}  // namespace
}  // namespace core2
