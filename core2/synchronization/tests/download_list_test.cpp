#include "synchronization/download_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

using ids = std::vector<std::int64_t>;

class DownloadListTest : public testing::started_library {
 protected:
  // A playlist selected for sync with a remote and a local song, and a
  // remote song of no selected object.
  void SetUp() override {
    started_library::SetUp();
    remote_ = add_song("remote.mp3", "other-device");
    const std::int64_t local = add_song("local.mp3");
    add_song("unselected.mp3", "other-device");
    exec("INSERT INTO playlists (playlist_name) VALUES ('synced')");
    exec("INSERT INTO playlist_songs VALUES (1, " + std::to_string(remote_) + ", 0), (1, " +
         std::to_string(local) + ", 1)");
    exec("INSERT INTO object_flags VALUES (1, 1, 1)");
  }

  // Refreshes and waits until the queue's worker has run what was posted.
  void refresh_and_drain(download_list& list) {
    list.refresh();
    testing::wait_until([&] { return list.has_songs(); }, std::chrono::seconds(5));
    async_queue::instance().stop();
  }

  std::int64_t remote_ = 0;
};

TEST_F(DownloadListTest, RefreshWithoutAccountDoesNothing) {
  auto& list = download_list::instance();
  list.add_song({99, "stale", 1});
  settings_store::instance().set_bool(settings_keys::is_logged_account, false, true);
  refresh_and_drain(list);
  EXPECT_EQ(list.song_ids(), ids{99});
}

TEST_F(DownloadListTest, RefreshWithAccountRebuildsFromTheSelection) {
  auto& list = download_list::instance();
  list.add_song({99, "stale", 1});
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  refresh_and_drain(list);
  // Only the remote song of the selected playlist; the stale one went with
  // the clear.
  EXPECT_EQ(list.song_ids(), ids{remote_});
}

TEST(DownloadListPauseTest, TwoPausesNeedTwoResumes) {
  download_list list;
  EXPECT_TRUE(list.is_active());
  list.pause(true);
  list.pause(true);
  list.pause(false);
  EXPECT_FALSE(list.is_active());
  list.pause(false);
  EXPECT_TRUE(list.is_active());
}

TEST(DownloadListAddTest, SongIsQueuedOnceAndClearEmptiesTheQueue) {
  download_list list;
  list.add_song({1, "a", 1});
  list.add_song({2, "b", 1});
  list.add_song({1, "a", 1});
  EXPECT_EQ(list.song_ids(), (ids{1, 2}));
  list.clear();
  EXPECT_FALSE(list.has_songs());
  EXPECT_TRUE(list.is_active());
  list.add_song({1, "a", 1});
  EXPECT_EQ(list.song_ids(), ids{1});
}

}  // namespace
}  // namespace core2
