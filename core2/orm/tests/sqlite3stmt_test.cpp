#include "orm/sqlite3stmt.h"

#include <gtest/gtest.h>

#include <regex>

#include "orm/tests/test_db.h"

namespace orm {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class Sqlite3stmtTest : public ::testing::Test {
 protected:
  void open(bool trace) {
    db_ = orm::test_support::open_db(dir_.file("stmt.db"), trace);
    ASSERT_TRUE(db_->open_status());
    ASSERT_TRUE(db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
  }
  std::string handle_text() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", static_cast<void*>(db_->db().handle()));
    return buffer;
  }

  core2::testing::temp_dir dir_;
  std::unique_ptr<orm::test_support::standalone_dbo> db_;
};

TEST_F(Sqlite3stmtTest, TraceLinesWhenSwitchedOn) {
  open(true);
  CaptureStderr();
  {
    sqlite3stmt stmt(db_->db(), "INSERT INTO t (name) VALUES('x')");
    EXPECT_EQ(stmt.step(), SQLITE_DONE);  // 101 is not an error: no SQL_ERROR line
    EXPECT_FALSE(db_->exec("DELETE FROM nowhere"));
  }
  const std::string h = handle_text();
  EXPECT_EQ(GetCapturedStderr(), "SQL_STMT(" + h + "): INSERT INTO t (name) VALUES('x')\n" +
                                     "SQL_EXEC(" + h + "): DELETE FROM nowhere\n" + "SQL_ERROR(" +
                                     h + " - 1): no such table: nowhere\n");
}

TEST_F(Sqlite3stmtTest, NoLinesWhenSwitchedOff) {
  open(false);
  CaptureStderr();
  {
    sqlite3stmt stmt(db_->db(), "SELECT * FROM nowhere");
    EXPECT_EQ(stmt.step(), SQLITE_ERROR);  // a failed prepare: its failure again
    stmt.bind_int(1, 3);
    EXPECT_EQ(stmt.status_of(stmt.step()).to_string(), "no such table: nowhere (1)");
    EXPECT_FALSE(db_->exec("garbage"));
  }
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(Sqlite3stmtTest, PrepareAgainReleasesTheOldStatementAfterTracing) {
  open(true);
  sqlite3stmt stmt(db_->db(), "SELECT 1");
  ASSERT_EQ(stmt.step(), SQLITE_ROW);
  CaptureStderr();
  EXPECT_EQ(stmt.prepare("SELECT 2"), SQLITE_OK);
  EXPECT_EQ(GetCapturedStderr(), "SQL_STMT(" + handle_text() + "): SELECT 2\n");
  ASSERT_EQ(stmt.step(), SQLITE_ROW);
  EXPECT_EQ(stmt.column_int64(0), 2);
  // Only the new statement is left on the connection.
  EXPECT_EQ(sqlite3_next_stmt(db_->db().handle(), nullptr), stmt.handle());
  EXPECT_EQ(sqlite3_next_stmt(db_->db().handle(), stmt.handle()), nullptr);
}

TEST_F(Sqlite3stmtTest, ColumnIndexIsCaseSensitiveAndFirstMatchWins) {
  open(false);
  sqlite3stmt stmt(db_->db(), "SELECT 1 AS NAME, 2 AS name, 3 AS name");
  ASSERT_EQ(stmt.step(), SQLITE_ROW);
  EXPECT_EQ(stmt.column_index("NAME"), 0);
  EXPECT_EQ(stmt.column_index("name"), 1);
  EXPECT_EQ(stmt.column_index("Name"), -1);
}

// The names are looked up in a table made once; a statement prepared
// again, or re-prepared by SQLite after the table changed, answers for its
// new columns.
TEST_F(Sqlite3stmtTest, ColumnIndexFollowsTheStatementsCurrentColumns) {
  open(false);
  sqlite3stmt stmt(db_->db(), "SELECT 1 AS a, 2 AS b");
  EXPECT_EQ(stmt.column_index("a"), 0);
  EXPECT_EQ(stmt.column_index("c"), -1);
  ASSERT_EQ(stmt.prepare("SELECT 3 AS b, 4 AS a"), SQLITE_OK);
  EXPECT_EQ(stmt.column_index("a"), 1);
  EXPECT_EQ(stmt.column_index("b"), 0);

  sqlite3stmt all(db_->db(), "SELECT * FROM t");
  EXPECT_EQ(all.column_index("name"), 1);
  ASSERT_TRUE(db_->exec("ALTER TABLE t RENAME COLUMN name TO title"));
  ASSERT_EQ(all.step(), SQLITE_DONE);  // re-prepared: id, title
  EXPECT_EQ(all.column_index("name"), -1);
  EXPECT_EQ(all.column_index("title"), 1);
  ASSERT_TRUE(db_->exec("ALTER TABLE t ADD COLUMN name TEXT"));
  all.reset();
  ASSERT_EQ(all.step(), SQLITE_DONE);  // re-prepared: id, title, name
  EXPECT_EQ(all.column_index("name"), 2);
  all.finalize();
  EXPECT_EQ(all.column_index("name"), -1);
}

TEST_F(Sqlite3stmtTest, ReadersAndBinders) {
  open(false);
  sqlite3stmt stmt(db_->db(), "SELECT ?, ?, ?, ?, ?, ?, NULL");
  stmt.bind_int(1, -5);
  stmt.bind_uint(2, 4000000000u);
  stmt.bind_int64(3, 1LL << 40);
  stmt.bind_string(4, std::string("text"));
  stmt.bind_double(5, 2.5);
  stmt.bind_null(6);
  ASSERT_EQ(stmt.step(), SQLITE_ROW);

  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  double d = 0;
  std::string s = "stale";
  EXPECT_EQ(stmt.read_int(0, i32), -5);
  EXPECT_EQ(stmt.read_uint(1, u32), 4000000000u);
  EXPECT_EQ(stmt.column_int64(1), 4000000000LL);  // zero-extended, not negative
  EXPECT_EQ(stmt.read_int64(2, i64), 1LL << 40);
  stmt.get_string(3, s);
  EXPECT_EQ(s, "text");
  EXPECT_EQ(stmt.read_double(4, d), 2.5);
  EXPECT_EQ(stmt.column_type(5), SQLITE_NULL);
  EXPECT_EQ(stmt.column_text(5), nullptr);
  EXPECT_EQ(stmt.column_int64(5), 0);
  stmt.get_string(6, s);
  EXPECT_EQ(s, "");  // a NULL column clears the string
}

// A text with a NUL inside (a tag from a hostile file) is stored and read
// back whole, not cut at the NUL.
TEST_F(Sqlite3stmtTest, ATextWithANulIsBoundWhole) {
  open(false);
  const std::string text("left\0right", 10);
  {
    sqlite3stmt insert(db_->db(), "INSERT INTO t (id, name) VALUES (1, ?)");
    ASSERT_EQ(insert.bind_string(1, text), SQLITE_OK);
    ASSERT_EQ(insert.step(), SQLITE_DONE);
  }
  sqlite3stmt read(db_->db(), "SELECT name, length(CAST(name AS BLOB)) FROM t WHERE id = 1");
  ASSERT_EQ(read.step(), SQLITE_ROW);
  std::string back;
  read.get_string(0, back);
  EXPECT_EQ(back, text);
  EXPECT_EQ(read.column_int64(1), 10);
}

// A statement keeps the reason of its own failure, whatever runs on the
// connection afterwards; the connection's message tells of the last
// statement only.
TEST_F(Sqlite3stmtTest, AFailedStepKeepsItsReasonAfterLaterStatements) {
  open(false);
  ASSERT_TRUE(db_->exec("CREATE TABLE u (v INTEGER NOT NULL)"));
  sqlite3stmt insert(db_->db(), "INSERT INTO u (v) VALUES (?)");
  insert.bind_null(1);
  sqlite3stmt missing(db_->db(), "SELECT * FROM nowhere");  // the prepare fails
  const status written = insert.run();
  const int code = insert.step();  // the same failure again
  const int stepped = missing.step();
  {
    sqlite3stmt later(db_->db(), "INSERT INTO t (name) VALUES ('x')");
    ASSERT_EQ(later.step(), SQLITE_DONE);
  }
  ASSERT_TRUE(db_->exec("CREATE TABLE w (v INTEGER)"));
  ASSERT_EQ(test_support::connection_message(*db_), "not an error");
  insert.reset();  // a reset after use changes nothing of it
  EXPECT_EQ(written.code(), SQLITE_CONSTRAINT);
  EXPECT_EQ(written.message(), "NOT NULL constraint failed: u.v");
  EXPECT_EQ(insert.status_of(code).to_string(), "NOT NULL constraint failed: u.v (19)");
  EXPECT_EQ(missing.status_of(stepped).message(), "no such table: nowhere");
  EXPECT_TRUE(insert.status_of(SQLITE_DONE).ok());
  // A code the statement never failed with is explained by SQLite's text
  // for the code.
  EXPECT_EQ(insert.status_of(SQLITE_BUSY).message(), "database is locked");
}

TEST_F(Sqlite3stmtTest, ResetKeepsBindings) {
  open(false);
  sqlite3stmt stmt(db_->db(), "SELECT ? * 2");
  stmt.bind_int(1, 21);
  ASSERT_EQ(stmt.step(), SQLITE_ROW);
  EXPECT_EQ(stmt.column_int64(0), 42);
  EXPECT_EQ(stmt.reset(), SQLITE_OK);
  ASSERT_EQ(stmt.step(), SQLITE_ROW);
  EXPECT_EQ(stmt.column_int64(0), 42);
}

}  // namespace
}  // namespace orm
