#include "async_queue/prepared_statements.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/db_schema.h"
#include "dbschema/song.h"
#include "dbschema/tests/library_db.h"
#include "orm/transaction.h"

namespace core2 {
namespace {

// A started core on a new library with one song in it.
class PreparedStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_store::instance().set_string(settings_keys::db_file_name, dir_.file("harmovanta.db"),
                                          false);
    orm::dbo& db = dbo_manager::instance().dbo();
    orm::transaction t(db);
    ASSERT_TRUE(db.exec("INSERT INTO songs (song_filename, song_title) VALUES ('/m/a.mp3', 'A')"));
  }

  testing::temp_dir dir_;
};

// The title of the song with `filename` in database `id`, looked up with
// the kept statement and left on its row.
std::string title_of(const std::string& filename, int id = didDefault) {
  auto stmt = prepared_statements::instance().get(id)[prepared_statements::song_by_filename];
  stmt->bind_string(1, filename);
  song row;
  if (!dbo_manager::instance().dbo(id).fetch(*stmt, row, false)) return "<none>";
  return row.song_title;
}

void insert_song(orm::dbo& db, const std::string& filename, const std::string& title) {
  orm::transaction t(db);
  ASSERT_TRUE(t.began());
  ASSERT_TRUE(
      db.run({"INSERT INTO songs (song_filename, song_title) VALUES (?, ?)", {filename, title}}));
}

TEST_F(PreparedStatementsTest, SetIsPreparedOnceAndReused) {
  prepared_statements::statement_set& first = prepared_statements::instance().get(didDefault);
  EXPECT_TRUE(first.is_prepared());
  sqlite3_stmt* handle = first[prepared_statements::artist_by_name]->handle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(&prepared_statements::instance().get(didDefault), &first);
  EXPECT_EQ(first[prepared_statements::artist_by_name]->handle(), handle);
  EXPECT_EQ(title_of("/m/a.mp3"), "A");
  EXPECT_EQ(title_of("/m/b.mp3"), "<none>");
}

TEST_F(PreparedStatementsTest, EveryStatementPrepares) {
  prepared_statements::statement_set& set = prepared_statements::instance().get(didDefault);
  for (int i = 0; i < prepared_statements::statement_count; ++i) {
    auto name = static_cast<prepared_statements::statement_name>(i);
    EXPECT_TRUE(set[name]->is_prepared()) << i;
    EXPECT_EQ(sqlite3_db_handle(set[name]->handle()), dbo_manager::instance().dbo().db().handle());
  }
}

// Each thread prepares its own statements on its own connection.
TEST_F(PreparedStatementsTest, TwoThreadsGetDistinctStatements) {
  sqlite3_stmt* mine = prepared_statements::instance()
                           .get(didDefault)[prepared_statements::song_by_filename]
                           ->handle();
  sqlite3_stmt* theirs = nullptr;
  sqlite3* their_connection = nullptr;
  std::string their_title;
  std::thread other([&] {
    theirs = prepared_statements::instance()
                 .get(didDefault)[prepared_statements::song_by_filename]
                 ->handle();
    their_connection = sqlite3_db_handle(theirs);
    their_title = title_of("/m/a.mp3");
  });
  other.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_NE(their_connection, sqlite3_db_handle(mine));
  EXPECT_EQ(their_title, "A");
}

// A kept statement that found a row is reset after its use: the thread
// then sees what another thread commits, and its own next write
// transaction begins (a statement left on its row would keep the old read
// snapshot, and "BEGIN IMMEDIATE" would fail at once).
TEST_F(PreparedStatementsTest, KeptStatementKeepsNoSnapshotAfterUse) {
  orm::dbo& db = dbo_manager::instance().dbo();
  ASSERT_EQ(title_of("/m/a.mp3"), "A");
  std::thread([] { insert_song(dbo_manager::instance().dbo(), "/m/b.mp3", "B"); }).join();
  std::int64_t songs = 0;
  ASSERT_TRUE(db.select_first_int64("SELECT count(*) FROM songs", songs));
  EXPECT_EQ(songs, 2);
  orm::transaction t(db);
  EXPECT_TRUE(t.began()) << t.begin_status().to_string();
  EXPECT_TRUE(db.exec("UPDATE songs SET song_title = 'C' WHERE song_filename = '/m/b.mp3'"));
}

// An id removed and registered again for another file: every thread's
// statements (and connection) of the old registration give way, on the
// thread that re-registered as on any other.
TEST_F(PreparedStatementsTest, ReRegisteredIdGetsNewStatements) {
  const std::string first = dir_.file("first.db");
  const std::string second = dir_.file("second.db");
  for (const auto& [path, title] : {std::make_pair(first, "in first"), {second, "in second"}}) {
    auto db = testing::open_standalone(path);
    ASSERT_TRUE(db_schema::create(*db, std::string("store"), 2));
    insert_song(*db, "/m/x.mp3", title);
  }
  dbo_manager& manager = dbo_manager::instance();
  int id = manager.add_database(first);
  ASSERT_EQ(id, 1);

  std::mutex lock;
  std::condition_variable changed;
  int step = 0;  // 1: the other thread has read; 2: the id was registered again
  std::string theirs_before, theirs_after;
  std::thread other([&] {
    theirs_before = title_of("/m/x.mp3", id);
    std::unique_lock<std::mutex> guard(lock);
    step = 1;
    changed.notify_all();
    changed.wait(guard, [&] { return step == 2; });
    theirs_after = title_of("/m/x.mp3", id);
  });
  EXPECT_EQ(title_of("/m/x.mp3", id), "in first");
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return step == 1; });
  }
  manager.remove_database(id);
  ASSERT_EQ(manager.add_database(second), id);
  {
    std::lock_guard<std::mutex> guard(lock);
    step = 2;
  }
  changed.notify_all();
  other.join();
  EXPECT_EQ(title_of("/m/x.mp3", id), "in second");
  EXPECT_EQ(theirs_before, "in first");
  EXPECT_EQ(theirs_after, "in second");
}

TEST_F(PreparedStatementsTest, PreparingASetTwiceAsserts) {
  prepared_statements::statement_set set;
  set.prepare(dbo_manager::instance().dbo());
  EXPECT_DEATH(set.prepare(dbo_manager::instance().dbo()), "Assertion failed: !_s\\[0\\]");
}

}  // namespace
}  // namespace core2
