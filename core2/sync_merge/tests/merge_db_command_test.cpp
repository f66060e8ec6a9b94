/*
 * Runs merge_db_command against a started library, feeding it files that db_diff writes from a
 * second, peer-like database. Most tests call execute() on the test's own thread, so its effects
 * can be checked as soon as it returns. A deferred merge instead comes back through the async
 * queue, which is why the reported codes are collected under a lock and can be waited for.
 */
#include "sync_merge/merge_db_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "music_library/playlists.h"
#include "orm/transaction.h"
#include "synchronization/db_diff.h"
#include "synchronization/deferred_merge.h"
#include "synchronization/synchronization_manager.h"
#include "synchronization/tests/sync_device.h"

namespace core2 {
namespace {

class merge_db_command_test : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // In the deferred test this runs on the queue's worker while the test thread waits, hence the
    // lock and the wake-up.
    connection_ = synchronization_manager::instance().connect_sync_notification([this](int code) {
      std::lock_guard<std::mutex> guard(lock_);
      codes_.push_back(code);
      changed_.notify_all();
    });
  }
  // The order matters: disconnecting first keeps late reports away from the fixture's members, and
  // the deferred merges stop before the queue because their waiting thread posts to it.
  void TearDown() override {
    connection_.disconnect();
    stop_deferred_merges();
    async_queue::instance().stop();
  }
  // A full diff of a peer with two songs in a playlist.
  std::string peer_file(const std::string& name) {
    testing::sync_device peer(dir_.file("peer-" + name + ".db"), "store-peer");
    const std::int64_t one =
        peer.add_song("One", "Artist", "Album", 1, testing::test_server_id(1, 0x100));
    const std::int64_t two =
        peer.add_song("Two", "Artist", "Album", 2, testing::test_server_id(2, 0x100));
    {
      orm::transaction t(peer.db());
      const std::int64_t road = find_or_create_playlist(peer.db(), "Road", false, false, false);
      EXPECT_TRUE(insert_playlist_songs(peer.db(), road, {two, one}, 0));
    }
    const std::string path = dir_.file(name + ".send");
    EXPECT_EQ(db_diff(peer.db(), path, 0, false), 1);
    return path;
  }
  // The condition is tested before sleeping, so a code that arrived earlier is not missed. Answers
  // false if fewer than `count` codes have come after 30 seconds.
  bool wait_for_code(std::size_t count) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return codes_.size() >= count; });
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<int> codes() {
    std::lock_guard<std::mutex> guard(lock_);
    return codes_;
  }

  boost::signals2::connection connection_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> codes_;
};

TEST_F(merge_db_command_test, a_received_library_is_merged_and_the_file_removed) {
  const std::string path = peer_file("ok");
  // The temporary command is destroyed at the end of this statement, so the checks below see the
  // state after its destructor too.
  merge_db_command("peer-user", path).execute();
  EXPECT_EQ(codes(), std::vector<int>{0});
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 2);
  EXPECT_FALSE(boost::filesystem::exists(path));
  EXPECT_GT(settings_store::instance().get_int(settings_keys::last_sync_time, 0), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlist_songs JOIN playlists ON pls_playlist_id = "
                   "playlist_id WHERE playlist_name = 'Road'"),
            2);
}

TEST_F(merge_db_command_test, files_that_cannot_be_merged_report_and_change_nothing) {
  struct row {
    const char* name;
    int code;
  };
  // "missing" is never created and "empty" has no bytes, so both stop at the size checks with -1.
  // "not sqlite" has 5000 bytes, passes those checks and fails at the schema query with -3.
  const row rows[] = {{"missing", -1}, {"empty", -1}, {"incompatible", -3}, {"not sqlite", -3}};
  add_song("mine.mp3");
  int expected_reports = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = dir_.file(std::string(r.name) + ".send");
    if (std::string(r.name) == "empty") std::ofstream(path).flush();
    if (std::string(r.name) == "not sqlite") std::ofstream(path) << std::string(5000, 'x');
    if (std::string(r.name) == "incompatible") {
      path = peer_file("incompatible");
      auto file = testing::open_library(path);
      // merge() hands both the version and the list to the compatibility check, so both are
      // changed.
      file->exec("UPDATE kv_store SET kv_value = '0.9' WHERE kv_key = 'schema'");
      file->exec("UPDATE kv_store SET kv_value = '' WHERE kv_key = 'sync_compat_list'");
      // If the file uses a write-ahead log, leaving that mode moves the edits into the database
      // file itself, the only file the command is given.
      file->exec("PRAGMA journal_mode = delete");
    }
    merge_db_command("peer-user", path).execute();
    ++expected_reports;
    ASSERT_EQ(codes().size(), static_cast<std::size_t>(expected_reports));
    EXPECT_EQ(codes().back(), r.code);
    // The one song is mine.mp3, added before the loop: no failed merge added or removed a row.
    EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 1);
    EXPECT_FALSE(boost::filesystem::exists(path));
  }
}

TEST_F(merge_db_command_test, a_merge_while_sync_is_blocked_runs_later_on_the_same_file) {
  const std::string path = peer_file("later");
  synchronization_manager& sync = synchronization_manager::instance();
  sync.allow_sync(false);
  merge_db_command("peer-user", path).execute();
  // A deferred merge reports nothing yet; the single 0 expected further down comes from the
  // command posted later.
  EXPECT_TRUE(codes().empty());
  EXPECT_TRUE(boost::filesystem::exists(path));
  EXPECT_EQ(waiting_deferred_merges(), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 0);

  sync.allow_sync(true);
  ASSERT_TRUE(wait_for_code(1));
  EXPECT_EQ(codes(), std::vector<int>{0});
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 2);
  // Can be checked right after the code arrives only because execute() removes the file before it
  // reports.
  EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST_F(merge_db_command_test, shut_down_ends_a_waiting_deferred_merge_without_posting) {
  const std::string path = peer_file("never");
  synchronization_manager::instance().allow_sync(false);
  merge_db_command("peer-user", path).execute();
  ASSERT_EQ(waiting_deferred_merges(), 1);
  // Sync is still blocked here, so the waiting merge can end only through the shut-down.
  synchronization_manager::instance().shutdown();
  EXPECT_EQ(waiting_deferred_merges(), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 0);
}

}  // namespace
}  // namespace core2
