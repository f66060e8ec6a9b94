#include "importer/wal_checkpointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/testing/started_library.h"
#include "importer/tests/durable_vfs.h"
#include "orm/dbo.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

class WalCheckpointerTest : public testing::started_library {
 protected:
  // The threads that synced the library's file, in order.
  std::vector<std::thread::id> syncers() {
    std::lock_guard<std::mutex> hold(lock_);
    return syncers_;
  }
  void note_sync(const std::string& path) {
    if (path.size() < 13 || path.compare(path.size() - 13, 13, "harmovanta.db") != 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    syncers_.push_back(std::this_thread::get_id());
  }

 private:
  std::mutex lock_;
  std::vector<std::thread::id> syncers_;  // guarded by lock_
};

// While a checkpointer lives, the writer's commits never sync the library's
// file (a checkpoint does that): another thread checkpoints once the log is
// long enough. Once it is gone, the writer's commits checkpoint again.
TEST_F(WalCheckpointerTest, CheckpointsRunOnAThreadOfTheirOwnWhileItLives) {
  exec("CREATE TABLE filler (bytes BLOB)");
  // The writer's and the checkpointer's connections open through it. It
  // outlives the test: connections of other threads may close through it
  // at the very end of the process.
  testing::durable_vfs& vfs = *new testing::durable_vfs;
  vfs.on_database_sync([this](const std::string& path) { note_sync(path); });
  auto synced_by = [this](std::thread::id id, std::size_t from) {
    const std::vector<std::thread::id> all = syncers();
    return std::find(all.begin() + std::min(from, all.size()), all.end(), id) != all.end();
  };
  // About four pages a row: 260 rows are a checkpoint's worth of log, in
  // one commit, so that the checkpoint runs with no writer beside it and
  // copies the whole log (then it syncs the library's file).
  auto write_rows = [](orm::dbo& db) {
    ASSERT_TRUE(db.exec("BEGIN"));
    for (int i = 0; i < 260; ++i)
      ASSERT_TRUE(db.exec("INSERT INTO filler VALUES (randomblob(16000))"));
    ASSERT_TRUE(db.exec("COMMIT"));
  };
  std::thread writer([&] {
    const std::thread::id me = std::this_thread::get_id();
    orm::dbo& db = dbo_manager::instance().dbo(didDefault);
    {
      const wal_checkpointer checkpoints(db, didDefault);
      write_rows(db);
      EXPECT_TRUE(testing::wait_until([&] { return !syncers().empty(); }))
          << "no checkpoint while the checkpointer lived";
      EXPECT_FALSE(synced_by(me, 0)) << "the writer checkpointed itself";
    }
    const std::size_t before = syncers().size();
    write_rows(db);
    EXPECT_TRUE(synced_by(me, before)) << "the writer's own checkpoints did not come back";
  });
  writer.join();
}

// While a checkpointer lives, the other connections of the library leave
// their checkpoints to it too: a commit beside the import (an upload
// reply's) never stops to copy and sync the import's log. Once it is gone,
// theirs come back.
TEST_F(WalCheckpointerTest, OtherConnectionsLeaveTheirCheckpointsToIt) {
  exec("CREATE TABLE filler (bytes BLOB)");
  testing::durable_vfs& vfs = *new testing::durable_vfs;  // outlives the test, as above
  vfs.on_database_sync([this](const std::string& path) { note_sync(path); });
  std::promise<void> taken, written;
  std::thread::id other_id;
  std::thread writer([&] {
    orm::dbo& db = dbo_manager::instance().dbo(didDefault);
    const wal_checkpointer checkpoints(db, didDefault);
    taken.set_value();
    written.get_future().wait();
  });
  taken.get_future().wait();
  auto write_rows = [] {
    orm::dbo& db = dbo_manager::instance().dbo(didDefault);
    ASSERT_TRUE(db.exec("BEGIN"));
    for (int i = 0; i < 260; ++i)  // about a thousand pages of log
      ASSERT_TRUE(db.exec("INSERT INTO filler VALUES (randomblob(16000))"));
    ASSERT_TRUE(db.exec("COMMIT"));
  };
  std::thread beside([&] {
    other_id = std::this_thread::get_id();
    write_rows();
    write_rows();
  });
  beside.join();
  EXPECT_TRUE(syncers().empty()) << "a connection beside the checkpointer checkpointed";
  written.set_value();
  writer.join();
  std::thread after([&] {
    other_id = std::this_thread::get_id();
    write_rows();
  });
  after.join();
  const std::vector<std::thread::id> all = syncers();
  EXPECT_NE(std::find(all.begin(), all.end(), other_id), all.end())
      << "the other connections' checkpoints did not come back";
}

// A checkpoint beside a writer that goes on never copies the whole log, and
// SQLite starts the log again only after one that did: without more, the
// log grew for the whole import (a gigabyte for 50,000 songs). Once it is
// long, the writer copies the rest itself and the log starts again.
TEST_F(WalCheckpointerTest, TheLogStartsAgainOnceItIsLong) {
  exec("CREATE TABLE filler (bytes BLOB)");
  const std::string log = dir_.file("harmovanta.db") + "-wal";
  constexpr int kRestartPages = 300;
  std::uintmax_t longest = 0;
  std::thread writer([&] {
    orm::dbo& db = dbo_manager::instance().dbo(didDefault);
    const wal_checkpointer checkpoints(db, didDefault, kRestartPages);
    // 40 MB of log in commits of about 40 pages, one after the other.
    for (int commit = 0; commit < 250; ++commit) {
      ASSERT_TRUE(db.exec("BEGIN"));
      for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(db.exec("INSERT INTO filler VALUES (randomblob(16000))"));
      ASSERT_TRUE(db.exec("COMMIT"));
      boost::system::error_code ec;
      longest = std::max(longest, boost::filesystem::file_size(log, ec));
    }
  });
  writer.join();
  // The restart size, one commit and the frames' headers, with room.
  EXPECT_LT(longest, 2u * kRestartPages * 4096) << "the log grew to " << longest << " bytes";
}

}  // namespace
}  // namespace core2
