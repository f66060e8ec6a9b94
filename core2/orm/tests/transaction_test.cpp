#include "orm/transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

#include "orm/tests/test_db.h"
#include "orm/write_mutex.h"
#include "utils/log.h"

namespace orm {
namespace {

using test_support::open_db;

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_db(path());
    ASSERT_TRUE(db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)"));
  }
  std::string path() const { return dir_.file("tx.db"); }
  std::int64_t count(dbo& db) {
    std::int64_t n = -1;
    EXPECT_TRUE(db.select_first_int64("SELECT COUNT(*) FROM t", n));
    return n;
  }

  core2::testing::temp_dir dir_;
  std::unique_ptr<test_support::standalone_dbo> db_;
};

TEST_F(TransactionTest, ScopeCommitsAndReleasesTheLock) {
  {
    transaction t(*db_);
    EXPECT_TRUE(t.began());
    EXPECT_FALSE(db_->is_autocommit());
    EXPECT_EQ(write_mutex::depth(), 1);
    EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
  }
  EXPECT_TRUE(db_->is_autocommit());
  EXPECT_EQ(write_mutex::depth(), 0);
  EXPECT_EQ(count(*open_db(path())), 1);
}

TEST_F(TransactionTest, EarlyReturnCommits) {
  auto write = [this](bool leave_early) {
    transaction t(*db_);
    EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
    if (leave_early) return;
    EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (2)"));
  };
  write(true);
  EXPECT_EQ(count(*db_), 1);
}

TEST_F(TransactionTest, ExceptionRollsBack) {
  try {
    transaction t(*db_);
    EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
    throw std::runtime_error("half done");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(db_->is_autocommit());
  EXPECT_EQ(write_mutex::depth(), 0);
  EXPECT_EQ(count(*db_), 0);
}

TEST_F(TransactionTest, ExplicitRollback) {
  transaction t(*db_);
  EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
  EXPECT_TRUE(t.rollback(status::aborted("changed our mind")));
  EXPECT_EQ(count(*db_), 0);
  EXPECT_EQ(write_mutex::depth(), 0);
}

TEST_F(TransactionTest, JoinedTransactionRunsOneBeginCommitPair) {
  auto traced = open_db(path(), true);
  ::testing::internal::CaptureStderr();
  {
    transaction outer(*traced);
    EXPECT_TRUE(traced->exec("INSERT INTO t (v) VALUES (1)"));
    {
      joined_transaction inner(*traced);
      EXPECT_TRUE(inner.joined());
      EXPECT_TRUE(traced->exec("INSERT INTO t (v) VALUES (2)"));
      EXPECT_TRUE(inner.commit());
      EXPECT_FALSE(traced->is_autocommit());  // the enclosing one is still open
    }
    EXPECT_EQ(write_mutex::depth(), 1);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  auto occurrences = [&err](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = err.find(what); p != std::string::npos; p = err.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(occurrences("): BEGIN IMMEDIATE\n"), 1u) << err;
  EXPECT_EQ(occurrences("): COMMIT\n"), 1u) << err;
  EXPECT_EQ(count(*db_), 2);
}

TEST_F(TransactionTest, JoinedTransactionAloneBeginsAndCommits) {
  {
    joined_transaction t(*db_);
    EXPECT_FALSE(t.joined());
    EXPECT_TRUE(t.began());
    EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
  }
  EXPECT_TRUE(db_->is_autocommit());
  EXPECT_EQ(write_mutex::depth(), 0);
  EXPECT_EQ(count(*open_db(path())), 1);
}

// One thread may hold transactions on two connections (the database merge):
// the lock is held twice and free after both end.
TEST_F(TransactionTest, TwoConnectionsOnOneThreadNestTheLock) {
  auto peer = open_db(dir_.file("peer.db"));
  ASSERT_TRUE(peer->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)"));
  {
    transaction library(*db_);
    {
      transaction other(*peer);
      EXPECT_EQ(write_mutex::depth(), 2);
      EXPECT_TRUE(peer->exec("INSERT INTO t (v) VALUES (1)"));
    }
    EXPECT_EQ(write_mutex::depth(), 1);
    EXPECT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
  }
  EXPECT_EQ(write_mutex::depth(), 0);
}

// Writers on their own connections to one file wait on the lock instead of
// failing with SQLITE_BUSY.
// Without a busy timeout, SQLite's own waiting cannot hide a write lock
// that does not hold: every BEGIN IMMEDIATE must find the database free.
TEST_F(TransactionTest, ConcurrentWritersNeverSeeBusy) {
  constexpr int kPerThread = 200;
  std::atomic<int> failures{0};
  auto writer = [&](int base) {
    auto db = open_db(path(), false, 0);
    for (int i = 0; i < kPerThread; ++i) {
      transaction t(*db);
      if (!t.began()) ++failures;
      if (!db->run({"INSERT INTO t (v) VALUES (?)", {base + i}})) ++failures;
      if (!t.commit()) ++failures;
    }
  };
  std::thread a(writer, 0), b(writer, 1000);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(count(*db_), 2 * kPerThread);
}

// A COMMIT that fails while SQLite keeps the transaction open (here: a
// deferred foreign key still violated) is rolled back, so the connection is
// back in autocommit and the write lock is free for the next writer.
TEST_F(TransactionTest, FailedCommitRollsBackAndReleasesTheLock) {
  ASSERT_TRUE(
      db_->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                "CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES parent(id) "
                "DEFERRABLE INITIALLY DEFERRED)"));
  {
    transaction t(*db_);
    ASSERT_TRUE(db_->exec("INSERT INTO child (p) VALUES (42)"));  // deferred: accepted for now
    const status committed = t.commit();
    EXPECT_FALSE(committed);
    EXPECT_EQ(committed.code(), SQLITE_CONSTRAINT);
  }
  EXPECT_TRUE(db_->is_autocommit());
  EXPECT_EQ(write_mutex::depth(), 0);
  std::int64_t n = -1;
  EXPECT_TRUE(db_->select_first_int64("SELECT COUNT(*) FROM child", n));
  EXPECT_EQ(n, 0);

  std::thread next([this] {
    auto db = open_db(path());
    transaction t(*db);
    EXPECT_TRUE(t.began());
    EXPECT_TRUE(db->exec("INSERT INTO t (v) VALUES (1)"));
    EXPECT_TRUE(t.commit());
  });
  next.join();
  EXPECT_EQ(count(*db_), 1);
}

// A rollback logs the failure that made the caller give up, not the
// rollback's own success or its "no transaction is active".
TEST_F(TransactionTest, RollbackLogsTheFailureThatCausedIt) {
  ASSERT_TRUE(db_->exec("CREATE TABLE u (v INTEGER UNIQUE)"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  struct {
    const char* name;
    const char* before;  // run on the test's connection first
    bool other_holds;    // another connection holds the write lock
    const char* sql;     // null: the begin itself fails
    int expected;
  } cases[] = {
      {"a constraint", nullptr, false, "INSERT INTO u VALUES (1); INSERT INTO u VALUES (1)",
       SQLITE_CONSTRAINT},
      {"a read-only connection", "PRAGMA query_only = ON", false, nullptr, SQLITE_READONLY},
      {"a busy database", nullptr, true, nullptr, SQLITE_BUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = open_db(path(), false, 0);
    if (c.before != nullptr) {
      ASSERT_TRUE(db->exec(c.before));
    }
    if (c.other_holds) {
      ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    {
      transaction t(*db);
      status reason = t.begin_status();
      if (c.sql != nullptr) {
        ASSERT_TRUE(t.began());
        reason = db->exec(c.sql);
        EXPECT_FALSE(reason);
      }
      core2::enable_error_log();
      ::testing::internal::CaptureStderr();
      EXPECT_TRUE(t.rollback(reason));
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(reason.code() & 0xff, c.expected);
      EXPECT_NE(log.find("orm::dbo::rollback: " + reason.to_string()), std::string::npos) << log;
      EXPECT_EQ(log.find("no transaction is active"), std::string::npos) << log;
    }
    EXPECT_EQ(write_mutex::depth(), 0);
    EXPECT_TRUE(db->is_autocommit());
    if (c.other_holds) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close(other);
  EXPECT_EQ(count(*db_), 0);
}

// When another process holds the database longer than the busy timeout,
// BEGIN IMMEDIATE fails: the scope knows it did not begin and still releases
// the lock when it ends.
// The reason of a failure reaches the log and the caller even when other
// statements ran on the connection between the failure and its report: the
// connection's own message then tells of the last statement only.
TEST_F(TransactionTest, RollbackLogsTheReasonItIsGivenAfterLaterStatements) {
  ASSERT_TRUE(db_->exec("CREATE TABLE u (v INTEGER UNIQUE)"));
  core2::enable_error_log();
  transaction t(*db_);
  ASSERT_TRUE(t.began());
  const status failed = db_->exec("INSERT INTO u VALUES (1); INSERT INTO u VALUES (1)");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.message().find("UNIQUE constraint failed: u.v"), std::string::npos)
      << failed.to_string();
  // Work on after the failure, as a caller cleaning up would.
  ASSERT_TRUE(db_->exec("INSERT INTO t (v) VALUES (1)"));
  std::int64_t n = -1;
  ASSERT_TRUE(db_->select_first_int64("SELECT COUNT(*) FROM u", n));
  EXPECT_EQ(std::string(sqlite3_errmsg(db_->db().handle())), "not an error");

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(t.rollback(failed));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("orm::dbo::rollback: UNIQUE constraint failed: u.v (19)"), std::string::npos)
      << log;
  EXPECT_EQ(count(*db_), 0);
  EXPECT_EQ(write_mutex::depth(), 0);
}

// A commit made by the end of the scope has nobody to answer: its failure
// goes to the error log.
TEST_F(TransactionTest, FailedCommitAtTheEndOfTheScopeIsLogged) {
  ASSERT_TRUE(
      db_->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                "CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES parent(id) "
                "DEFERRABLE INITIALLY DEFERRED)"));
  core2::enable_error_log();
  ::testing::internal::CaptureStderr();
  {
    transaction t(*db_);
    ASSERT_TRUE(db_->exec("INSERT INTO child (p) VALUES (42)"));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("orm::transaction: the commit at the end of the scope failed: FOREIGN KEY "
                     "constraint failed (19)"),
            std::string::npos)
      << log;
  EXPECT_TRUE(db_->is_autocommit());
  EXPECT_EQ(write_mutex::depth(), 0);
}

TEST_F(TransactionTest, FailedBeginIsReportedAndTheLockFreed) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto impatient = open_db(path(), false, 50);
  {
    transaction t(*impatient);
    EXPECT_FALSE(t.began());
    EXPECT_EQ(t.begin_status().code(), SQLITE_BUSY);
    EXPECT_TRUE(impatient->is_autocommit());
    const status committed = t.commit();  // the begin's failure is the answer
    EXPECT_EQ(committed.code(), SQLITE_BUSY);
    EXPECT_EQ(committed.message(), "database is locked");
  }
  EXPECT_EQ(write_mutex::depth(), 0);
  // A scope that ends without a commit logs the begin's failure too.
  core2::enable_error_log();
  ::testing::internal::CaptureStderr();
  { transaction t(*impatient); }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the commit at the end of the scope failed: database is locked (5)"),
            std::string::npos)
      << log;
  EXPECT_EQ(write_mutex::depth(), 0);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST(TransactionDeathTest, SecondScopedTransactionOnOneConnectionAsserts) {
  core2::testing::temp_dir dir;
  auto db = open_db(dir.file("d.db"));
  EXPECT_DEATH(
      {
        transaction first(*db);
        transaction second(*db);
      },
      "Assertion failed: _db.is_autocommit\\(\\)");
}

}  // namespace
}  // namespace orm
