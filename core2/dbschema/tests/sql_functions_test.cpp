/*
 * Checks what db_schema::register_functions adds to a SQLite connection: the mhash function, and a
 * NOCASE collation that folds letters beyond ASCII. Each test gets a fresh database from SetUp and
 * asks its questions through plain SQL.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbschema/db_schema.h"
#include "orm/dbo.h"
#include "orm/tests/test_db.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using orm::test_support::standalone_dbo;

class SqlFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = orm::test_support::open_db(dir_.file("f.db"), false, 1000);
    ASSERT_TRUE(db_->open_status());
    // SQLite keeps functions and collations per connection, so this has to run before a statement
    // names mhash. A failed ASSERT in SetUp keeps the test body from running.
    const orm::status registered = db_schema::register_functions(*db_);
    ASSERT_TRUE(registered) << registered.to_string();
  }

  // Members are destroyed in reverse order, so db_ closes its file before dir_ goes.
  core2::testing::temp_dir dir_;
  std::unique_ptr<standalone_dbo> db_;
};

TEST_F(SqlFunctionsTest, MhashVectors) {
  struct {
    const char* sql;
    std::int64_t expected;
  } cases[] = {
      {"SELECT mhash('')", 1},
      {"SELECT mhash('hello')", 0xe56129cbLL},  // above 2^31: still positive
      {"SELECT mhash('abc')", 0x13577c9b},
      {"SELECT mhash('Mot\xc3\xb6rhead')", 0xc31432fcLL},
      // A number hashes as its text: MurmurHash2 of the two bytes "42".
      {"SELECT mhash(42)", 0x79ba92f8LL},
      {"SELECT mhash('42')", 0x79ba92f8LL},
  };
  for (const auto& c : cases) {
    // No expected hash is negative, so a value left at -1 cannot pass. Held in a signed 32-bit
    // integer, the hash of "hello" would read -446617141 instead of 3848350155.
    std::int64_t value = -1;
    ASSERT_TRUE(db_->select_first_int64(c.sql, value)) << c.sql;
    EXPECT_EQ(value, c.expected) << c.sql;
  }
}

TEST_F(SqlFunctionsTest, MhashOfNullIsNull) {
  std::int64_t is_null = 0;
  ASSERT_TRUE(db_->select_first_int64("SELECT mhash(NULL) IS NULL", is_null));
  EXPECT_EQ(is_null, 1);
}

TEST_F(SqlFunctionsTest, NocaseCollationOrdersFixtureList) {
  ASSERT_TRUE(db_->exec("CREATE TABLE t (title TEXT)"));
  const char* titles[] = {"zebra",
                          "\xc3\x89t\xc3\xa9",
                          "apple",
                          "\xc3\x84rger",
                          "\xd0\xb0\xd0\xb1",
                          "\xd0\x90\xd0\x91\xd0\x92",
                          "\xc5\x82\xc3\xb3"
                          "d\xc5\xba",
                          "\xc5\x83o",
                          "Apple",
                          "apples"};
  for (const char* t : titles) {
    orm::sqlite3stmt stmt(db_->db(), "INSERT INTO t VALUES (?)");
    stmt.bind_text(1, t);
    ASSERT_EQ(stmt.step(), SQLITE_DONE);
  }
  std::vector<std::string> sorted;
  // "Apple" and "apple" are equal under NOCASE; the second term compares bytes, and A (41) comes
  // before a (61).
  ASSERT_TRUE(
      db_->select_strings("SELECT title FROM t ORDER BY title COLLATE NOCASE, title", sorted));
  const std::vector<std::string> expected = {
      "Apple",
      "apple",
      "apples",
      "zebra",
      "\xc3\x84rger",
      "\xc3\x89t\xc3\xa9",  // ä (E4) < é (E9)
      "\xc5\x82\xc3\xb3"
      "d\xc5\xba",  // ł (142) before Ń/ń (144)
      "\xc5\x83o",
      "\xd0\xb0\xd0\xb1",
      "\xd0\x90\xd0\x91\xd0\x92",  // аб is a prefix of абв
  };
  EXPECT_EQ(sorted, expected);

  // SQLite's built-in NOCASE folds only A to Z and would answer 0.
  std::int64_t equal = 0;
  ASSERT_TRUE(
      db_->select_first_int64("SELECT '\xc5\x81\xc3\xb3"
                              "d\xc5\xba' = '\xc5\x82\xc3\xb3"
                              "d\xc5\xba' COLLATE NOCASE",
                              equal));
  EXPECT_EQ(equal, 1);  // Łódź = łódź
}

}  // namespace
}  // namespace core2
