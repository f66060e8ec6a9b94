#include "core/settings_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cache_volume.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "dbschema/tests/library_db.h"
#include "orm/transaction.h"
#include "utils/log.h"
#include "utils/user_folders.h"

namespace core2 {
namespace {

using testing::query_text;

// A started core on a new library; `other_` is a second connection of its
// own for changing rows behind the store's back.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.set_string(settings_keys::db_file_name, dir_.file("harmovanta.db"), false);
    db_ = &dbo_manager::instance().dbo();
    other_ = testing::open_standalone(dir_.file("harmovanta.db"));
  }

  // The row of `key` as SQL sees it ("<none>" when there is none).
  std::string row(const std::string& key) {
    std::string value = "<none>";
    orm::sqlite3stmt stmt(other_->db(), "SELECT kv_value FROM kv_store WHERE kv_key = ?");
    stmt.bind_string(1, key);
    if (stmt.step() == SQLITE_ROW) stmt.get_string(0, value);
    return value;
  }
  void sql(const std::string& text) { ASSERT_TRUE(other_->exec(text)) << text; }

  testing::temp_dir dir_;
  settings_store& settings_ = settings_store::instance();
  orm::dbo* db_ = nullptr;
  std::unique_ptr<testing::standalone_dbo> other_;
};

// The first database access of the process may be a settings read: it
// starts the connection manager, which reads settings of its own. The read
// runs on a thread of its own, so that a hang ends the test in 30 s
// instead of holding it until the suite's timeout.
TEST(SettingsStoreStartTest, FirstAccessOfTheProcessMayBeARead) {
  testing::temp_dir dir;
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::db_file_name, dir.file("harmovanta.db"), false);
  auto read =
      std::async(std::launch::async, [&settings] { return settings.get_string("never_written"); });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fputs("the first settings read did not return within 30 s\n", stderr);
    std::_Exit(EXIT_FAILURE);
  }
  EXPECT_EQ(read.get(), "");
  EXPECT_EQ(settings.get_string(settings_keys::schema), "1.013");
}

TEST_F(SettingsStoreTest, MissingKeyIsEmptyAndAskedAgainEachTime) {
  EXPECT_EQ(settings_.get_string("no_such_key"), "");
  sql("INSERT INTO kv_store VALUES ('no_such_key', 'now there')");
  EXPECT_EQ(settings_.get_string("no_such_key"), "now there");
}

TEST_F(SettingsStoreTest, PersistedValueIsReadFromTheDatabaseEveryTime) {
  ASSERT_TRUE(settings_.set_string(settings_keys::user_id, "first", true));
  EXPECT_EQ(row(settings_keys::user_id), "first");
  EXPECT_EQ(settings_.get_string(settings_keys::user_id), "first");
  sql("UPDATE kv_store SET kv_value = 'changed by SQL' WHERE kv_key = 'user_id'");
  EXPECT_EQ(settings_.get_string(settings_keys::user_id), "changed by SQL");
  sql("DELETE FROM kv_store WHERE kv_key = 'user_id'");
  EXPECT_EQ(settings_.get_string(settings_keys::user_id), "");
  // The schema's own keys read like any other.
  EXPECT_EQ(settings_.get_string(settings_keys::schema), "1.013");
  EXPECT_EQ(settings_.get_string(settings_keys::song_count), "0");
}

TEST_F(SettingsStoreTest, MemoryValueShadowsTheRowForTheRestOfTheRun) {
  sql("INSERT INTO kv_store VALUES ('device_id', 'from the database')");
  EXPECT_EQ(settings_.get_string(settings_keys::device_id), "from the database");
  ASSERT_TRUE(settings_.set_string(settings_keys::device_id, "in memory", false));
  EXPECT_EQ(settings_.get_string(settings_keys::device_id), "in memory");
  sql("UPDATE kv_store SET kv_value = 'changed' WHERE kv_key = 'device_id'");
  EXPECT_EQ(settings_.get_string(settings_keys::device_id), "in memory");
  EXPECT_EQ(row(settings_keys::device_id), "changed");
  // A persisted write of the key writes the row and reads come from it.
  ASSERT_TRUE(settings_.set_string(settings_keys::device_id, "persisted", true));
  sql("UPDATE kv_store SET kv_value = 'changed again' WHERE kv_key = 'device_id'");
  EXPECT_EQ(settings_.get_string(settings_keys::device_id), "changed again");
}

TEST_F(SettingsStoreTest, ValuesOfAnyLengthAndQuotesRoundTrip) {
  std::string value;
  for (int i = 0; value.size() < 5000; ++i)
    value += (i % 7 == 0) ? "'" : (i % 11 == 0 ? "\"" : "x");
  ASSERT_EQ(value.size(), 5000u);
  const char* const keys[] = {settings_keys::account, settings_keys::email};
  ASSERT_TRUE(settings_.set_string(keys[0], value, true));
  ASSERT_TRUE(settings_.set_string(keys[1], "O'Brien; DROP TABLE kv_store; --", true));
  EXPECT_EQ(settings_.get_string(keys[0]), value);
  EXPECT_EQ(row(keys[0]), value);
  EXPECT_EQ(settings_.get_string(keys[1]), "O'Brien; DROP TABLE kv_store; --");
}

TEST_F(SettingsStoreTest, EmptyPersistedValueReadsAsMissing) {
  ASSERT_TRUE(settings_.set_string(settings_keys::challenge, "", true));
  EXPECT_EQ(row(settings_keys::challenge), "");
  EXPECT_EQ(settings_.get_string(settings_keys::challenge), "");
  EXPECT_EQ(settings_.get_int(settings_keys::challenge, 7), 7);
}

TEST_F(SettingsStoreTest, TypedValues) {
  struct {
    const char* stored;
    int read;  // with the default 7
  } ints[] = {
      {"", 7},
      {"abc", 7},
      {"42", 42},
      {"  42", 42},
      {"-17", -17},
      {"+5", 5},
      {"12abc", 12},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", 7},  // does not fit: the default
      {"-99999999999999999999", 7},
      {"-", 7},
  };
  for (const auto& c : ints) {
    ASSERT_TRUE(settings_.set_string(settings_keys::eq_preset_index, c.stored, false));
    EXPECT_EQ(settings_.get_int(settings_keys::eq_preset_index, 7), c.read) << c.stored;
  }
  EXPECT_EQ(settings_.get_int(settings_keys::importers_count, 0), 0);  // never written

  ASSERT_TRUE(settings_.set_int(settings_keys::player_repeat_mode, -2147483647 - 1, true));
  EXPECT_EQ(row(settings_keys::player_repeat_mode), "-2147483648");
  EXPECT_EQ(settings_.get_int(settings_keys::player_repeat_mode, 0), INT_MIN);

  ASSERT_TRUE(settings_.set_bool(settings_keys::is_trusted, true, true));
  EXPECT_EQ(row(settings_keys::is_trusted), "true");
  EXPECT_TRUE(settings_.get_bool(settings_keys::is_trusted));
  ASSERT_TRUE(settings_.set_bool(settings_keys::is_trusted, false, true));
  EXPECT_EQ(row(settings_keys::is_trusted), "false");
  for (const char* text : {"True", "TRUE", "true ", "1", "false", ""}) {
    ASSERT_TRUE(settings_.set_string(settings_keys::eq_enabled, text, false));
    EXPECT_FALSE(settings_.get_bool(settings_keys::eq_enabled)) << text;
  }
  EXPECT_FALSE(settings_.get_bool(settings_keys::is_syncing));  // never written
}

TEST_F(SettingsStoreTest, WriteJoinsTheCallersTransaction) {
  ASSERT_TRUE(settings_.set_string(settings_keys::account, "before", true));
  {
    orm::transaction t(*db_);
    ASSERT_TRUE(settings_.set_string(settings_keys::account, "rolled back", true));
    EXPECT_EQ(settings_.get_string(settings_keys::account), "rolled back");  // same connection
    EXPECT_EQ(row(settings_keys::account), "before");                        // not committed
    EXPECT_TRUE(t.rollback(orm::status::aborted("the test undoes it")));
  }
  EXPECT_EQ(settings_.get_string(settings_keys::account), "before");
}

TEST_F(SettingsStoreTest, FailedWriteIsFalseAndChangesNothing) {
  ASSERT_TRUE(settings_.set_string(settings_keys::email, "kept", true));
  sql("CREATE TRIGGER refuse BEFORE INSERT ON kv_store WHEN new.kv_key = 'email' BEGIN SELECT "
      "RAISE(ABORT, 'refused'); END");
  enable_error_log();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(settings_.set_string(settings_keys::email, "lost", true));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("settings_store::set_string: email"),
            std::string::npos);
  EXPECT_EQ(settings_.get_string(settings_keys::email), "kept");
  EXPECT_TRUE(db_->is_autocommit());
}

// A write whose transaction does not commit is not a success.
TEST_F(SettingsStoreTest, WriteThatDoesNotCommitIsFalse) {
  ASSERT_TRUE(settings_.set_string(settings_keys::account, "kept", true));
  sqlite3_commit_hook(
      db_->db().handle(), [](void*) { return 1; }, nullptr);  // every COMMIT fails
  EXPECT_FALSE(settings_.set_string(settings_keys::account, "lost", true));
  sqlite3_commit_hook(db_->db().handle(), nullptr, nullptr);
  EXPECT_TRUE(db_->is_autocommit());
  EXPECT_EQ(row(settings_keys::account), "kept");
  EXPECT_EQ(settings_.get_string(settings_keys::account), "kept");
}

// A persisted write that does not commit leaves the cache as it was: a
// memory-only value of the key still answers reads, rather than the
// stored row the write did not make.
TEST_F(SettingsStoreTest, WriteThatDoesNotCommitKeepsTheMemoryValue) {
  ASSERT_TRUE(settings_.set_string(settings_keys::device_id, "in memory", false));
  sqlite3_commit_hook(
      db_->db().handle(), [](void*) { return 1; }, nullptr);  // every COMMIT fails
  EXPECT_FALSE(settings_.set_string(settings_keys::device_id, "not stored", true));
  sqlite3_commit_hook(db_->db().handle(), nullptr, nullptr);
  EXPECT_EQ(row(settings_keys::device_id), "<none>");
  EXPECT_EQ(settings_.get_string(settings_keys::device_id), "in memory");
}

// Eight threads write and read at once, each through its own connection:
// persisted and memory-only values of their own, and one key they share.
TEST_F(SettingsStoreTest, EightThreadsWriteAndReadAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      settings_store& s = settings_store::instance();
      const std::string mine = "thread_" + std::to_string(t);
      const std::string memory = "memory_" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        const std::string value = mine + "'s value " + std::to_string(i);
        if (!s.set_string(mine, value, true) || s.get_string(mine) != value) ++mismatches[t];
        s.set_int(memory, i, false);
        if (s.get_int(memory, -1) != i) ++mismatches[t];
        s.set_int("shared", i, true);
        if (s.get_int("shared", -1) < 0) ++mismatches[t];
        if (s.get_string(settings_keys::schema) != "1.013") ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(row("thread_" + std::to_string(t)),
              "thread_" + std::to_string(t) + "'s value " + std::to_string(kRounds - 1));
    EXPECT_EQ(row("memory_" + std::to_string(t)), "<none>");
  }
  EXPECT_EQ(row("shared"), std::to_string(kRounds - 1));
}

// A read runs the SELECT that the thread prepared once: after reads of
// several keys, each reading thread's connection holds exactly one
// statement of that text, reset (not running); the values are those of
// the rows, also of rows changed behind the store's back.
TEST_F(SettingsStoreTest, ReadsKeepOnePreparedStatementPerThread) {
  sql("INSERT INTO kv_store VALUES ('first', 'one'), ('second', 'two')");
  auto kept = [] {
    sqlite3* connection = dbo_manager::instance().dbo().db().handle();
    int same = 0, busy = 0;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(connection, nullptr); stmt != nullptr;
         stmt = sqlite3_next_stmt(connection, stmt)) {
      if (std::string(sqlite3_sql(stmt)) != "SELECT kv_value FROM kv_store WHERE kv_key = ?")
        continue;
      ++same;
      busy += sqlite3_stmt_busy(stmt);
    }
    return std::make_pair(same, busy);
  };
  constexpr int kThreads = 8;
  std::vector<std::future<std::pair<int, int>>> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.push_back(std::async(std::launch::async, [&] {
      settings_store& s = settings_store::instance();
      for (int i = 0; i < 20; ++i) {
        if (s.get_string("first") != "one" || s.get_string("second") != "two" ||
            !s.get_string("missing").empty())
          return std::make_pair(-1, -1);
      }
      return kept();
    }));
  }
  for (auto& reader : readers) EXPECT_EQ(reader.get(), std::make_pair(1, 0));
  sql("UPDATE kv_store SET kv_value = 'uno' WHERE kv_key = 'first'");
  EXPECT_EQ(settings_.get_string("first"), "uno");
  EXPECT_EQ(kept(), std::make_pair(1, 0));
}

TEST_F(SettingsStoreTest, CacheVolumeIsTheVolumeOfTheP2pFolder) {
  EXPECT_EQ(get_cache_volume_capacity(), 0u);  // not set
  EXPECT_EQ(get_cache_volume_available(), 0u);
  settings_.set_string(settings_keys::p2p_path, dir_.path().string(), false);
  EXPECT_EQ(get_cache_volume_capacity(), get_volume_capacity(dir_.path()));
  EXPECT_GT(get_cache_volume_capacity(), 0u);
  EXPECT_LE(get_cache_volume_available(), get_cache_volume_capacity());
}

}  // namespace
}  // namespace core2
