#include "async_queue/prepared_statements.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "orm/transaction.h"
#include "utils/testing/temp_dir.h"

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

std::string title_of(const std::string& filename) {
  auto& stmt =
      prepared_statements::instance().get(didDefault)[prepared_statements::song_by_filename];
  stmt.reset();
  stmt.bind_string(1, filename);
  std::string title = "<none>";
  if (stmt.step() == SQLITE_ROW) stmt.get_string(stmt.column_index("song_title"), title);
  return title;
}

TEST_F(PreparedStatementsTest, SetIsPreparedOnceAndReused) {
  prepared_statements::statement_set& first = prepared_statements::instance().get(didDefault);
  EXPECT_TRUE(first.is_prepared());
  sqlite3_stmt* handle = first[prepared_statements::artist_by_name].handle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(&prepared_statements::instance().get(didDefault), &first);
  EXPECT_EQ(first[prepared_statements::artist_by_name].handle(), handle);
  EXPECT_EQ(title_of("/m/a.mp3"), "A");
  EXPECT_EQ(title_of("/m/b.mp3"), "<none>");
}

TEST_F(PreparedStatementsTest, EveryStatementPrepares) {
  prepared_statements::statement_set& set = prepared_statements::instance().get(didDefault);
  for (int i = 0; i < prepared_statements::statement_count; ++i) {
    auto name = static_cast<prepared_statements::statement_name>(i);
    EXPECT_TRUE(set[name].is_prepared()) << i;
    EXPECT_EQ(sqlite3_db_handle(set[name].handle()), dbo_manager::instance().dbo().db().handle());
  }
}

// Each thread prepares its own statements on its own connection.
TEST_F(PreparedStatementsTest, TwoThreadsGetDistinctStatements) {
  sqlite3_stmt* mine = prepared_statements::instance()
                           .get(didDefault)[prepared_statements::song_by_filename]
                           .handle();
  sqlite3_stmt* theirs = nullptr;
  sqlite3* their_connection = nullptr;
  std::string their_title;
  std::thread other([&] {
    auto& stmt =
        prepared_statements::instance().get(didDefault)[prepared_statements::song_by_filename];
    theirs = stmt.handle();
    their_connection = sqlite3_db_handle(theirs);
    their_title = title_of("/m/a.mp3");
  });
  other.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_NE(their_connection, sqlite3_db_handle(mine));
  EXPECT_EQ(their_title, "A");
}

TEST_F(PreparedStatementsTest, PreparingASetTwiceAsserts) {
  prepared_statements::statement_set set;
  set.prepare(dbo_manager::instance().dbo());
  EXPECT_DEATH(set.prepare(dbo_manager::instance().dbo()), "Assertion failed: !_s\\[0\\]");
}

}  // namespace
}  // namespace core2
