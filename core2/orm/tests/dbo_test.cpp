/*
 * Drives a SQLite connection object against real database files and checks how it opens, which
 * errors its results keep, how its query functions fill their outputs and how values are bound.
 * The tests open a database under the fixture's folder, change it with exec or run, then read it
 * back through the select functions, so a refusal is proved by what the tables still hold and not
 * just by the returned status. Output variables often start with a value the query cannot give,
 * which tells "left alone" from "filled". A small SQLite VFS stands in for the default one where a
 * test needs an open that cannot reach WAL.
 */
#include "orm/dbo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orm/tests/test_db.h"

namespace orm {
namespace {

using test_support::open_db;

class DboTest : public ::testing::Test {
 protected:
  // Google Test destroys the fixture after the test body has returned, so connections held in a
  // test's local variables close before this folder object goes.
  core2::testing::temp_dir dir_;
};

TEST_F(DboTest, NewConnectionUsesWalAndForeignKeys) {
  auto db = open_db(dir_.file("a.db"));
  ASSERT_TRUE(db->open_status()) << db->open_status().to_string();
  std::string mode;
  EXPECT_TRUE(db->select_string("PRAGMA journal_mode", mode));
  EXPECT_EQ(mode, "wal");
  // SQLite keeps this setting per connection and normally starts with it off, so reading 1 shows
  // that the open turned it on.
  std::int64_t fk = 0;
  EXPECT_TRUE(db->select_first_int64("PRAGMA foreign_keys", fk));
  EXPECT_EQ(fk, 1);
  EXPECT_TRUE(sqlite3_threadsafe());
  // Opening must leave no transaction pending, or the caller's first statements would silently
  // join it.
  EXPECT_TRUE(db->is_autocommit());
}

// SQLite can create a database file but not its parent folder, so the open itself fails here.
TEST_F(DboTest, OpenInMissingFolderFailsWithoutRunningPragmas) {
  ::testing::internal::CaptureStderr();
  auto db = open_db(dir_.file("missing/a.db"), true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(db->open_status().code(), SQLITE_CANTOPEN);
  EXPECT_EQ(db->open_status().message(), "unable to open database file");
  EXPECT_EQ(err.find("PRAGMA"), std::string::npos) << err;
  EXPECT_NE(err.find("SQL_ERROR("), std::string::npos) << err;
}

// While alive, the default VFS opens files whose methods lack shared
// memory: SQLite then cannot switch a database to WAL and answers the old
// journal mode without an error, as after an I/O error on that first write.
class vfs_without_shared_memory {
 public:
  vfs_without_shared_memory() : _real(sqlite3_vfs_find(nullptr)) {
    // The copy keeps the real VFS's file object size and its other methods, so only opening
    // behaves differently.
    _vfs = *_real;
    _vfs.zName = "no-shm";
    _vfs.pAppData = this;
    _vfs.xOpen = &open;
    // The 1 makes this the default VFS, used by connections that name none. SQLite keeps the
    // address and not a copy, so the object must stay in place while registered.
    sqlite3_vfs_register(&_vfs, 1);
  }
  ~vfs_without_shared_memory() {
    // The real VFS becomes the default again before this one is removed; otherwise SQLite would
    // choose the next default itself.
    sqlite3_vfs_register(_real, 1);
    sqlite3_vfs_unregister(&_vfs);
  }

 private:
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
    auto* self = static_cast<vfs_without_shared_memory*>(vfs->pAppData);
    // The call passes _real and not vfs, because the copy's pAppData now points to this object
    // while the real VFS may expect its own data there.
    const int code = self->_real->xOpen(self->_real, name, file, flags, out);
    if (code == SQLITE_OK && file->pMethods != nullptr) {
      // The real table is const and may be shared by other open files, so a copy is altered and
      // the file is pointed at that copy.
      self->_methods = *file->pMethods;
      self->_methods.iVersion = 1;  // no xShmMap and the rest
      file->pMethods = &self->_methods;
    }
    return code;
  }

  sqlite3_vfs* _real;
  sqlite3_vfs _vfs;
  sqlite3_io_methods _methods;
};

TEST_F(DboTest, JournalThatCannotBecomeWalFailsTheOpen) {
  const std::string path = dir_.file("a.db");
  std::unique_ptr<test_support::standalone_dbo> db;
  {
    // The replacement is the default only inside this block, so the second open of the same path
    // below goes through the real VFS.
    vfs_without_shared_memory no_shm;
    db = open_db(path);
  }
  EXPECT_EQ(db->open_status().code(), SQLITE_CANTOPEN);
  EXPECT_FALSE(db->exec("CREATE TABLE t (x)"));  // nothing is written in another mode
  std::string value;
  EXPECT_FALSE(db->select_string("SELECT 1", value));
  EXPECT_EQ(db->changes(), 0);
  auto later = open_db(path);
  EXPECT_TRUE(later->open_status());
  // Starting at -1 keeps an output that was never filled from passing as the expected 0, which
  // shows that the CREATE TABLE above left nothing in the file.
  std::int64_t tables = -1;
  EXPECT_TRUE(later->select_first_int64("SELECT count(*) FROM sqlite_master", tables));
  EXPECT_EQ(tables, 0);
}

TEST_F(DboTest, OpenWithoutCreateRefusesAMissingFile) {
  test_support::standalone_dbo db(-1, dir_.file("absent.db"), false, 1000, /*create=*/false);
  EXPECT_EQ(db.open_status().code(), SQLITE_CANTOPEN);
  // The error code alone would not show whether an empty file was left behind, so the folder is
  // checked too.
  EXPECT_FALSE(boost::filesystem::exists(dir_.path() / "absent.db"));
}

// The status of a failed exec keeps SQLite's message; the connection's own
// message tells of the last statement only.
TEST_F(DboTest, ExecStatusKeepsItsReasonAfterLaterStatements) {
  auto db = open_db(dir_.file("a.db"));
  const status failed = db->exec("INSERT INTO nowhere VALUES (1)");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.code(), SQLITE_ERROR);
  EXPECT_EQ(failed.message(), "no such table: nowhere");
  EXPECT_EQ(failed.to_string(), "no such table: nowhere (1)");
  const status later = db->exec("CREATE TABLE t (v INTEGER)");
  EXPECT_TRUE(later);
  EXPECT_EQ(later.to_string(), "ok");
  // This is SQLite's text for success, so the connection has already forgotten the failure and the
  // message compared next can only come from the status itself.
  EXPECT_EQ(test_support::connection_message(*db), "not an error");
  EXPECT_EQ(failed.message(), "no such table: nowhere");
}

// Every query answers the reason of its own failure, whatever ran on the
// connection after it; a first-row query that finds no row is no failure.
TEST_F(DboTest, QueryResultKeepsItsReasonAfterLaterStatements) {
  auto db = open_db(dir_.file("a.db"));
  std::vector<std::string> names;
  std::vector<std::int64_t> ids;
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  std::vector<std::pair<std::int64_t, std::string>> named;
  std::int64_t value = 0;
  std::string text;
  // The results are all collected before one is checked, so the early ones have already seen later
  // statements run on the connection.
  const query_result answers[] = {
      db->select_strings("SELECT name FROM nowhere", names),
      db->select_int64s("SELECT id FROM nowhere", ids),
      db->select_int64_pairs("SELECT id, id FROM nowhere", pairs),
      db->select_id_string_pairs("SELECT id, name FROM nowhere", named),
      db->select_first_int64("SELECT id FROM nowhere", value),
      db->select_string("SELECT name FROM nowhere", text),
  };
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)"));
  EXPECT_EQ(test_support::connection_message(*db), "not an error");
  for (const query_result& got : answers) {
    EXPECT_FALSE(got);
    EXPECT_TRUE(got.failed());
    EXPECT_TRUE(is_sqlite_error(got.status().code()));
    EXPECT_EQ(got.status().message(), "no such table: nowhere");
  }
  // The table is empty, so a first-row query converts to false without having failed, while the
  // list query below converts to true with no rows. A caller that must tell "no row" from an error
  // has to ask failed().
  const query_result none = db->select_first_int64("SELECT v FROM t", value);
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.failed());
  const query_result all = db->select_int64s("SELECT v FROM t", ids);
  EXPECT_TRUE(all);
  EXPECT_TRUE(all.status().ok());
}

TEST_F(DboTest, SelectHelpers) {
  auto db = open_db(dir_.file("a.db"));
  // The numbers do not fit in 32 bits: 8589934593 is 2^33 + 1 and would be cut to 1, the id of the
  // other row, and 5000000000 would become 705032704.
  ASSERT_TRUE(
      db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, big INTEGER, name TEXT);"
               "INSERT INTO t VALUES (1, 5000000000, 'one');"
               "INSERT INTO t VALUES (8589934593, -7, NULL);"));

  std::int64_t value = 99;
  EXPECT_TRUE(db->select_first_int64("SELECT big FROM t ORDER BY id", value));
  EXPECT_EQ(value, 5000000000LL);
  value = 99;
  EXPECT_FALSE(db->select_first_int64("SELECT big FROM t WHERE id = 3", value));
  EXPECT_EQ(value, 99);  // unchanged without a row

  // List outputs are replaced and not appended to: "stale" must vanish, and the query without rows
  // below must empty the list and still succeed. A NULL name reads as an empty string.
  std::vector<std::string> names = {"stale"};
  EXPECT_TRUE(db->select_strings("SELECT name FROM t ORDER BY id", names));
  EXPECT_EQ(names, (std::vector<std::string>{"one", ""}));
  EXPECT_TRUE(db->select_strings("SELECT name FROM t WHERE id = 3", names));
  EXPECT_TRUE(names.empty());

  // 64-bit values keep all their bits.
  std::vector<std::pair<std::int64_t, std::string>> id_names;
  EXPECT_TRUE(db->select_id_string_pairs("SELECT id, name FROM t ORDER BY id", id_names));
  ASSERT_EQ(id_names.size(), 2u);
  EXPECT_EQ(id_names[0], std::make_pair(std::int64_t{1}, std::string("one")));
  EXPECT_EQ(id_names[1], std::make_pair(std::int64_t{8589934593}, std::string()));

  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  EXPECT_TRUE(db->select_int64_pairs("SELECT id, big FROM t ORDER BY id", pairs));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], std::make_pair(std::int64_t{1}, std::int64_t{5000000000}));
  EXPECT_EQ(pairs[1], std::make_pair(std::int64_t{8589934593}, std::int64_t{-7}));

  const query_result failed = db->select_strings("SELECT nothing FROM t", names);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(failed.failed());
  const query_result all = db->select_strings("SELECT name FROM t", names);
  EXPECT_TRUE(all);
  // A list query that succeeds ends with SQLITE_DONE, not SQLITE_OK, so success has to be tested
  // through the result and not by comparing the code with SQLITE_OK.
  EXPECT_EQ(all.status().code(), SQLITE_DONE);
}

// Values reach SQLite bound: a text that would end the statement if it were
// pasted is stored and matched as it is, by every query function.
TEST_F(DboTest, BoundValuesAreTakenAsTheyAre) {
  auto db = open_db(dir_.file("a.db"));
  ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, r REAL, n INTEGER)"));
  const std::string hostile = "x'); DROP TABLE t; --";
  // The rows mix int, unsigned, 64-bit, floating point, text and null values, so the different
  // conversions to sql_value are used in one statement.
  const std::vector<sql_value> rows[] = {{1, hostile, 0.5, nullptr},
                                         {std::int64_t{8589934593}, "1; DROP TABLE t", 2.0, 7},
                                         {3u, "it's", -1.25, nullptr}};
  for (const auto& row : rows) {
    const status added = db->run({"INSERT INTO t (id, name, r, n) VALUES (?, ?, ?, ?)", row});
    ASSERT_TRUE(added) << added.to_string();
  }
  std::int64_t count = 0;
  ASSERT_TRUE(db->select_first_int64("SELECT COUNT(*) FROM t", count));
  EXPECT_EQ(count, 3);

  std::int64_t id = 0;
  EXPECT_TRUE(db->select_first_int64({"SELECT id FROM t WHERE name = ?", {hostile}}, id));
  EXPECT_EQ(id, 1);
  std::string name;
  // Numbered parameters take the values by position: ?1 gets 8589934593 and ?2 gets 7.
  EXPECT_TRUE(
      db->select_string({"SELECT name FROM t WHERE id = ?1 AND n = ?2", {8589934593, 7}}, name));
  EXPECT_EQ(name, "1; DROP TABLE t");
  std::vector<std::string> names;
  // IS matches a bound null, where = would match no row at all; n is NULL in rows 1 and 3.
  EXPECT_TRUE(
      db->select_strings({"SELECT name FROM t WHERE n IS ? ORDER BY id", {nullptr}}, names));
  EXPECT_EQ(names, (std::vector<std::string>{hostile, "it's"}));
  std::vector<std::int64_t> ids;
  EXPECT_TRUE(db->select_int64s({"SELECT id FROM t WHERE r < ? ORDER BY id", {1.0}}, ids));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
  std::vector<std::pair<std::int64_t, std::string>> id_names;
  // Binding does not escape LIKE wildcards: the % in the value still works as a pattern, so "it%"
  // finds "it's".
  EXPECT_TRUE(
      db->select_id_string_pairs({"SELECT id, name FROM t WHERE name LIKE ?", {"it%"}}, id_names));
  EXPECT_EQ(id_names, (std::vector<std::pair<std::int64_t, std::string>>{{3, "it's"}}));
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  EXPECT_TRUE(db->select_int64_pairs({"SELECT id, n FROM t WHERE n = ?", {7}}, pairs));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::int64_t, std::int64_t>>{{8589934593, 7}}));

  ASSERT_TRUE(db->run({"DELETE FROM t WHERE name = ?", {hostile}}));
  EXPECT_EQ(db->changes(), 1);
  EXPECT_TRUE(db->select_first_int64("SELECT COUNT(*) FROM t", count));
  EXPECT_EQ(count, 2);
}

TEST_F(DboTest, AListBindsEachItem) {
  auto db = open_db(dir_.file("a.db"));
  ASSERT_TRUE(
      db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
               "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')"));
  // The column name is pasted into the text, while the items are bound; text is the statement
  // expected after the list has been appended.
  struct list_case {
    const char* column;
    std::vector<sql_value> items;
    const char* text;
    std::vector<std::int64_t> found;
  };
  // Two items become "(?, ?)" and an empty list becomes "()", which SQLite accepts and which
  // matches no row. The last case would match all four rows if its second item were pasted; bound,
  // it equals no name, and only 'a' with id 1 is found.
  const list_case cases[] = {
      {"id", {2, 4}, "SELECT id FROM t WHERE id IN (?, ?) ORDER BY id", {2, 4}},
      {"id", {3}, "SELECT id FROM t WHERE id IN (?) ORDER BY id", {3}},
      {"id", {}, "SELECT id FROM t WHERE id IN () ORDER BY id", {}},
      {"name", {"a", "c') OR ('1' = '1"}, "SELECT id FROM t WHERE name IN (?, ?) ORDER BY id", {1}},
  };
  for (const list_case& c : cases) {
    bound_sql q(std::string("SELECT id FROM t WHERE ") + c.column + " IN ");
    // append_list returns the bound_sql itself, so the ORDER BY lands after the closing
    // parenthesis of the same text.
    q.append_list(c.items).text += " ORDER BY id";
    EXPECT_EQ(q.text, c.text);
    std::vector<std::int64_t> ids = {99};
    EXPECT_TRUE(db->select_int64s(q, ids)) << q.text;
    EXPECT_EQ(ids, c.found) << q.text;
  }
}

// A value count that does not match the parameters fails the statement
// before it runs, with both numbers in its reason.
TEST_F(DboTest, ValuesThatDoNotMatchTheParametersRunNothing) {
  auto db = open_db(dir_.file("a.db"));
  ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY);INSERT INTO t VALUES (1), (2)"));
  const status extra = db->run({"DELETE FROM t WHERE id = ?", {1, 2}});
  EXPECT_EQ(extra.code(), SQLITE_RANGE);
  EXPECT_EQ(extra.message(), "2 values for 1 parameters");
  // SQLite itself would treat the unbound parameter as NULL and delete nothing without an error,
  // so the count check is what makes the mistake visible.
  const status missing = db->run("DELETE FROM t WHERE id = ?");
  EXPECT_EQ(missing.code(), SQLITE_RANGE);
  EXPECT_EQ(missing.message(), "0 values for 1 parameters");
  std::vector<std::int64_t> ids;
  const query_result read = db->select_int64s({"SELECT id FROM t", {1}}, ids);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.status().message(), "1 values for 0 parameters");
  std::int64_t count = 0;
  EXPECT_FALSE(db->select_first_int64({"SELECT COUNT(*) FROM t WHERE id > ?", {}}, count));
  EXPECT_TRUE(db->select_first_int64("SELECT COUNT(*) FROM t", count));
  // Both rows remain: had the first DELETE run with its first value, row 1 would be gone and the
  // count would be 1.
  EXPECT_EQ(count, 2);
  // A text that does not compile keeps the compiler's reason.
  const status broken = db->run({"DELETE FROM nowhere WHERE id = ?", {1}});
  EXPECT_FALSE(broken);
  EXPECT_NE(broken.message().find("no such table: nowhere"), std::string::npos)
      << broken.to_string();
}

// run runs one statement: a text with more after it is refused whole, so
// nothing is run that the caller did not see run (nor half of it).
TEST_F(DboTest, RunRefusesATextWithASecondStatement) {
  auto db = open_db(dir_.file("a.db"));
  ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  struct run_case {
    std::string text;
    bool runs;
  };
  // Semicolons, blanks and comments after the statement are allowed; other text is refused even if
  // it is not valid SQL. The last case needs its explicit length of 41: 25 characters, a NUL and
  // 15 more. SQLite stops reading at the NUL, so what follows it has to be noticed from the
  // string's size.
  const run_case cases[] = {
      {"INSERT INTO t VALUES (1)", true},
      {"INSERT INTO t VALUES (2);", true},
      {"INSERT INTO t VALUES (3) ; -- done\n /* really */ ;; ", true},
      {"INSERT INTO t VALUES (10); INSERT INTO t VALUES (11)", false},
      {"INSERT INTO t VALUES (12); DROP TABLE t", false},
      {"INSERT INTO t VALUES (13); -- a comment\nDELETE FROM t", false},
      {"INSERT INTO t VALUES (14); not sql at all", false},
      {std::string("INSERT INTO t VALUES (15)\0; DELETE FROM t", 41), false},
  };
  for (const run_case& c : cases) {
    const status ran = db->run(c.text);
    EXPECT_EQ(ran.ok(), c.runs) << c.text << ": " << ran.to_string();
    if (!c.runs) {
      EXPECT_EQ(ran.code(), SQLITE_MISUSE) << c.text;
      EXPECT_NE(ran.message().find("dbo::run runs one statement"), std::string::npos)
          << ran.message();
    }
  }
  std::vector<std::int64_t> ids;
  ASSERT_TRUE(db->select_int64s("SELECT id FROM t ORDER BY id", ids));
  // Ids 10 to 15 are absent, so the valid first statement of a refused text did not run either,
  // and neither DELETE nor DROP touched the table.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(DboTest, CopyProxyResolvesToItsConnection) {
  auto db = open_db(dir_.file("a.db"));
  // clone hands over a raw pointer, which the unique_ptr owns and deletes.
  std::unique_ptr<sqlite_proxy> copy(db->proxy().clone());
  // Addresses are compared, since the clone must lead to the very same connection and handle and
  // not to a second one on the same file.
  EXPECT_EQ(&copy->dbo(), db.get());
  EXPECT_EQ(&copy->handle(), &db->db());
}

}  // namespace
}  // namespace orm
