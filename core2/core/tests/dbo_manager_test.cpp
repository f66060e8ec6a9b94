// The connection manager is a process-wide singleton: every case runs in a
// process of its own (CTest runs each case alone), and cases that need the
// program to start more than once start it in child processes.
#include "core/dbo_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/kv_store.h"
#include "dbschema/song.h"
#include "dbschema/tests/library_db.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using testing::open_standalone;
using testing::query_int;
using testing::query_text;
using testing::schema_lines;

// Reads in binary mode so that comparisons are byte for byte. A file that can't be opened gives an
// empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on to open it. Existing content is replaced, and an empty string leaves a file
// of 0 bytes.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// How many SQLite connections of this process are open: every connection
// opened from now on gets a function whose clean-up runs when the
// connection is finally closed.
std::atomic<int> g_connections{0};

// SQLite calls this as the destructor of test_connection_probe, when the connection that owns the
// function goes away.
void connection_closed(void*) { --g_connections; }

// Has the signature of an SQLite extension entry point and runs inside the opening of a
// connection. Any result other than SQLITE_OK would make that opening fail.
int count_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  ++g_connections;
  // The SQL function is there for its destructor, not to be called. SQLite also runs the
  // destructor when the registration fails, so the increment above is balanced in that case too.
  sqlite3_create_function_v2(
      db, "test_connection_probe", 0, SQLITE_UTF8, nullptr,
      [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }, nullptr,
      nullptr, connection_closed);
  return SQLITE_OK;
}

// The first call installs the counter and later calls just read it. Connections opened before the
// first call are never counted, so it has to run before the manager starts.
int open_connections() {
  static const bool counting = [] {
    // SQLite declares the parameter as a function without arguments but calls it with the
    // extension entry point's arguments, hence the cast.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(count_connection));
    return true;
  }();
  (void)counting;
  return g_connections.load();
}

// The start-up values the program entry writes before the core starts.
void set_start_up_values(const std::string& db_path, bool logging) {
  // Must run before the first dbo_manager::instance() of the process, which reads the path. With
  // logging false the trace switch is left unset instead of being written as false, so a value
  // stored in the library can still show through.
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::db_file_name, db_path, false);
  if (logging) settings.set_bool(settings_keys::db_print_debug_info, true, false);
}

// Gives each case a temporary folder of its own and installs the connection counter before the
// case can open anything.
class DboManagerTest : public ::testing::Test {
 protected:
  std::string db_path() const { return dir_.file("harmovanta.db"); }

  // Starts the program once in a child process, on `path`: it must end
  // with exit status `code` and write what `pattern` matches to standard
  // error.
  void expect_start(const std::string& path, int code, const std::string& pattern,
                    bool logging = false) {
    // The settings and the manager made here live and die with the child, so the parent can still
    // do a first start of its own afterwards. Exit status 0 is reached when instance() returns; a
    // case that expects EXIT_FAILURE therefore proves that the start itself ended the program.
    EXPECT_EXIT(
        {
          set_start_up_values(path, logging);
          dbo_manager::instance();
          std::exit(0);
        },
        ::testing::ExitedWithCode(code), pattern);
  }
  // The empty pattern matches any output, so just the exit status counts.
  void start_in_child(const std::string& path, bool logging = false) {
    expect_start(path, 0, "", logging);
  }

  // Called for its side effect: the counter has to be in place before the first connection.
  void SetUp() override { open_connections(); }

  testing::temp_dir dir_;
};

using DboManagerDeathTest = DboManagerTest;

TEST_F(DboManagerTest, FirstStartCreatesTheLibrary) {
  set_start_up_values(db_path(), false);
  ::testing::internal::CaptureStderr();
  orm::dbo& db = dbo_manager::instance().dbo();
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace.find("SQL_"), std::string::npos) << trace;

  EXPECT_TRUE(db.open_status());
  // didDefault is the default argument, and a second request on the same thread returns the same
  // object.
  EXPECT_EQ(&db, &dbo_manager::instance().dbo(didDefault));
  const kv_store_snapshot store(db);
  EXPECT_EQ(store.get("schema"), "1.013");
  EXPECT_EQ(store.get("store_type"), "2");
  EXPECT_EQ(store.get("song_count"), "0");
  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(
      store.get("store_id"),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << store.get("store_id");
  EXPECT_EQ(query_text(db, "SELECT group_concat(cl_id || ',' || cl_object_type) FROM change_log"),
            "1,-1");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 37);
  // mhash is not built into SQLite, so the query succeeds only if the start registered it on this
  // connection.
  EXPECT_EQ(query_int(db, "SELECT mhash('abc')"), 0x13577c9b);
  // WAL mode is kept in the database file, whereas foreign_keys and temp_store belong to a single
  // connection and have to be set on each one.
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(db, "PRAGMA temp_store"), 2);  // memory
}

// With or without "--enable-logging" the start builds the same library,
// once, on the start-up connection; with it, the build is traced.
TEST_F(DboManagerTest, LoggingOrNotTheNewLibraryIsTheSame) {
  const std::string quiet = dir_.file("quiet.db");
  const std::string traced = dir_.file("traced.db");
  start_in_child(quiet, false);
  expect_start(traced, 0, "SQL_EXEC\\(0x[0-9a-f]+\\): CREATE TABLE genres", true);

  auto a = open_standalone(quiet);
  auto b = open_standalone(traced);
  EXPECT_EQ(schema_lines(*a), schema_lines(*b));
  std::map<std::string, std::string> rows_a = kv_store_snapshot(*a).values();
  std::map<std::string, std::string> rows_b = kv_store_snapshot(*b).values();
  // The id is random for each library, so equal ids would mean it was not generated afresh. It is
  // then left out of the row comparison below.
  EXPECT_NE(rows_a["store_id"], rows_b["store_id"]);
  // Each opening begins a history epoch of its own random token.
  for (const char* own : {"store_id", "history_epochs"}) {
    rows_a.erase(own);
    rows_b.erase(own);
  }
  EXPECT_EQ(rows_a, rows_b);
  for (auto* db : {a.get(), b.get()}) {
    EXPECT_EQ(query_text(*db, "SELECT group_concat(cl_id) FROM change_log"), "1");
    EXPECT_EQ(query_int(*db, "SELECT count(*) FROM kv_store WHERE kv_key = 'store_id'"), 1);
  }
}

// The trace switch is read through the library connection the start has
// just opened; the read must find a finished manager.
TEST_F(DboManagerTest, TraceSwitchStoredInTheLibraryIsReadAtStart) {
  // The child builds the library and exits, which leaves this process free to start its own
  // manager on the finished file.
  start_in_child(db_path());
  {
    auto db = open_standalone(db_path());
    ASSERT_TRUE(db->exec("INSERT INTO kv_store VALUES ('db_print_debug_info', 'true')"));
  }
  set_start_up_values(db_path(), false);
  ::testing::internal::CaptureStderr();
  dbo_manager::instance();
  // A new thread gets its own connection, so this checks that a later connection works with
  // tracing on. The join comes before the captured text is read and also closes that connection,
  // which the count of 1 below relies on.
  std::thread([] { EXPECT_TRUE(dbo_manager::instance().dbo().exec("SELECT 1")); }).join();
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("SQL_EXEC"), std::string::npos) << trace;
  EXPECT_TRUE(settings_store::instance().get_bool(settings_keys::db_print_debug_info));
  EXPECT_EQ(open_connections(), 1);  // the first start-up connection is gone
}

TEST_F(DboManagerTest, ReplacedStartUpConnectionIsClosed) {
  set_start_up_values(db_path(), true);  // the start-up connection is opened again, traced
  ::testing::internal::CaptureStderr();
  dbo_manager::instance();
  ::testing::internal::GetCapturedStderr();
  // The count would be 2 if the untraced connection had stayed open beside its traced replacement.
  EXPECT_EQ(open_connections(), 1);
}

// A file that holds no library yet is built as a new one.
TEST_F(DboManagerTest, EmptyFilesAreBuiltAsNewLibraries) {
  struct {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"0 bytes", [](const std::string& path) { write_file(path, ""); }},
      {"SQLite without tables",
       [](const std::string& path) {
         auto db = open_standalone(path);
         // Setting user_version writes the database header, so the file is a valid SQLite database
         // with content but without a table.
         ASSERT_TRUE(db->exec("PRAGMA user_version = 3"));
       }},
      {"a creation rolled back",
       [](const std::string& path) {
         auto db = open_standalone(path);
         ASSERT_TRUE(db->exec("BEGIN; CREATE TABLE genres (x); ROLLBACK"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(std::string(c.name) + ".db");
    c.make(path);
    start_in_child(path);
    auto db = open_standalone(path);
    EXPECT_EQ(query_text(*db, "SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
    EXPECT_EQ(query_int(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 37);
  }
}

// Several first starts at the same moment on an empty data folder: one
// builds the library, the others find it built and use it. Each start is
// a process of its own, released together.
TEST_F(DboManagerTest, SimultaneousFirstStartsAllSucceed) {
  constexpr int kStarts = 8;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir_.file("round" + std::to_string(round) + ".db");
    // The pipe is a starting gate: no byte is ever written, and the children block in read until
    // the last write end is closed.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kStarts; ++i) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Each child inherits a copy of the write end. If it kept that copy, end of file would
        // never arrive and all the children would wait forever.
        close(go[1]);
        char byte;
        (void)!read(go[0], &byte, 1);  // returns when the parent closes its end
        set_start_up_values(path, false);
        enable_error_log();
        dbo_manager::instance();
        // _exit skips the exit handlers and buffered output inherited from the test process, which
        // belong to the parent.
        _exit(0);
      }
      children.push_back(child);
    }
    close(go[0]);
    // Closing the parent's write end opens the gate. Children that have not yet closed their own
    // copy still hold it shut, so nobody starts before all eight are running.
    close(go[1]);
    int failures = 0;
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      // A child killed by a signal has no exit status and counts as a failure too.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    EXPECT_EQ(failures, 0);
    // Opened inside the loop so that it is closed before the next round forks; an SQLite
    // connection must not be carried into a child process.
    auto db = open_standalone(path);
    // Two processes that both built the library would leave a second store_id or change_log row.
    EXPECT_EQ(query_int(*db, "SELECT count(*) FROM kv_store WHERE kv_key = 'store_id'"), 1);
    EXPECT_EQ(query_int(*db, "SELECT count(*) FROM change_log"), 1);
    EXPECT_EQ(query_text(*db, "SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  }
}

TEST_F(DboManagerTest, OlderLibraryIsUpgradedAtStart) {
  start_in_child(db_path());
  {
    auto db = open_standalone(db_path());
    ASSERT_TRUE(db->exec("UPDATE kv_store SET kv_value = '1.011' WHERE kv_key = 'schema'"));
    // The count of 37 below can be reached again only if the upgrade also puts missing triggers
    // back, not just the version number.
    ASSERT_TRUE(db->exec("DROP TRIGGER artist_delete_trigger"));
  }
  set_start_up_values(db_path(), false);
  orm::dbo& db = dbo_manager::instance().dbo();
  EXPECT_EQ(query_text(db, "SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 37);
}

TEST_F(DboManagerTest, FailedUpgradeIsLoggedAndTheProgramGoesOn) {
  start_in_child(db_path());
  {
    auto db = open_standalone(db_path());
    ASSERT_TRUE(db->exec("UPDATE kv_store SET kv_value = '1.006' WHERE kv_key = 'schema'"));
    // Takes away a table the upgrade from 1.006 needs, so that it fails partway.
    ASSERT_TRUE(db->exec("DROP TABLE playlist_songs"));
  }
  set_start_up_values(db_path(), false);
  enable_error_log();
  ::testing::internal::CaptureStderr();
  orm::dbo& db = dbo_manager::instance().dbo();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ERROR: dbo_manager::dbo_manager: db_schema::update_schema failed!"),
            std::string::npos)
      << log;
  // The version is still the old one after the failure, and the connection still answers queries.
  EXPECT_EQ(query_text(db, "SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.006");
}

TEST_F(DboManagerDeathTest, FileThatIsNoLibraryStopsTheProgramUntouched) {
  struct {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"text", [](const std::string& path) { write_file(path, "Dear diary,\nnot a database\n"); }},
      {"a few bytes",
       [](const std::string& path) { write_file(path, std::string("\x01\x02", 2)); }},
      {"binary", [](const std::string& path) { write_file(path, std::string(5000, '\xa5')); }},
      {"another program's SQLite file",
       [](const std::string& path) {
         auto db = open_standalone(path);
         // Without a write-ahead log the content is all in the main file, so the byte comparison
         // covers it, and a -wal file found later can only come from the start.
         ASSERT_TRUE(db->exec("PRAGMA journal_mode = DELETE"));
         ASSERT_TRUE(db->exec("CREATE TABLE notes (text TEXT)"));
         ASSERT_TRUE(db->exec("INSERT INTO notes VALUES ('keep me')"));
       }},
      {"an SQLite file with kv_store but no schema row",
       [](const std::string& path) {
         auto db = open_standalone(path);
         ASSERT_TRUE(db->exec("PRAGMA journal_mode = DELETE"));
         // A table of the right name is not enough: without the schema row the file still counts
         // as foreign.
         ASSERT_TRUE(db->exec("CREATE TABLE kv_store (kv_key TEXT, kv_value TEXT)"));
       }},
  };
  // Switched on in the parent, ahead of the child processes that must print the error lines.
  enable_error_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(std::string(c.name) + ".db");
    c.make(path);
    // Taken after make has closed its connection, so the bytes are final.
    const std::string before = read_file(path);
    expect_start(path, EXIT_FAILURE,
                 "ERROR: dbo_manager::dbo_manager: .* is not a library database: .*\n"
                 "DB cannot be opened/created!");
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(fs::exists(path + "-wal"));
  }
}

TEST_F(DboManagerDeathTest, LibraryThatCannotBeOpenedOrCreatedStopsTheProgram) {
  enable_error_log();
  fs::create_directory(db_path());  // a folder where the file should be
  expect_start(
      db_path(), EXIT_FAILURE,
      "ERROR: dbo_manager::dbo_manager: .* is unreadable: .*\nDB cannot be opened/created!");
  // Missing parent folders are not created; the start fails instead.
  expect_start(dir_.file("no/such/folder/harmovanta.db"), EXIT_FAILURE,
               "ERROR: dbo_manager::dbo_manager: _tls -> dbo \\( 0 \\) -> failed \\(\\)\n"
               ".*\nDB cannot be opened/created!");
  // The earlier paths were set inside child processes, so this process still has no file name.
  EXPECT_EXIT(dbo_manager::instance(), ::testing::ExitedWithCode(EXIT_FAILURE),
              "DB cannot be opened/created!");  // no db_file_name at all
}

TEST_F(DboManagerDeathTest, WrongIdIsAProgrammingError) {
  set_start_up_values(db_path(), false);
  enable_error_log();
  // Id 3 is one that add_database can hand out, but no database has been added here, so it is
  // refused like the others.
  for (int id : {3, didNone, -1, 9}) {
    EXPECT_DEATH(dbo_manager::instance().dbo(id),
                 "ERROR: dbo_manager::dbo: wrong id = " + std::to_string(id) +
                     " requested!\nAssertion failed: .*dbo_manager::dbo: wrong id requested!");
  }
  EXPECT_DEATH(dbo_manager::instance().remove_database(didDefault), "didDefault != id");
  EXPECT_DEATH(dbo_manager::instance().remove_database(didNone), "didNone != id");
}

TEST_F(DboManagerTest, FurtherDatabasesTakeTheFreeIds) {
  set_start_up_values(db_path(), false);
  dbo_manager& manager = dbo_manager::instance();
  for (int expected = 1; expected <= didDBO9; ++expected) {
    const std::string path = dir_.file("extra" + std::to_string(expected) + ".db");
    // The returned connection is a temporary and closes at once, leaving just the file behind.
    open_standalone(path);  // the file exists
    EXPECT_EQ(manager.add_database(path), expected);
  }
  // With all the further ids taken, the manager answers didNone.
  EXPECT_EQ(manager.add_database(dir_.file("one-too-many.db")), didNone);

  // Counted after the databases were added: the rise by one below shows that dbo(4) opens the
  // connection on first use, not add_database.
  const int before = open_connections();
  orm::dbo& extra = manager.dbo(4);
  EXPECT_TRUE(extra.open_status());
  EXPECT_TRUE(extra.exec("CREATE TABLE t (x)"));
  EXPECT_EQ(query_int(extra, "SELECT mhash('abc')"), 0x13577c9b);
  EXPECT_EQ(open_connections(), before + 1);
  manager.remove_database(4);
  EXPECT_EQ(open_connections(), before);
  // The freed id 4 is the lowest one available and is given out again. Table t is still there with
  // 0 rows, so removing a database drops its connection and its id but leaves the file alone.
  EXPECT_EQ(manager.add_database(dir_.file("extra4.db")), 4);
  EXPECT_EQ(query_int(manager.dbo(4), "SELECT count(*) FROM t"), 0);
}

TEST_F(DboManagerTest, EachThreadHasItsOwnConnectionClosedWithTheThread) {
  set_start_up_values(db_path(), false);
  orm::dbo& mine = dbo_manager::instance().dbo();
  const std::string store_id = kv_store_snapshot(mine).get("store_id");
  // Points to an object that ends with the thread, so after the join its address may be compared
  // but not followed.
  orm::dbo* theirs = nullptr;
  std::thread([&] {
    theirs = &dbo_manager::instance().dbo();
    EXPECT_EQ(theirs, &dbo_manager::instance().dbo());
    EXPECT_TRUE(theirs->open_status());
    EXPECT_EQ(open_connections(), 2);
  }).join();
  EXPECT_NE(theirs, &mine);
  EXPECT_EQ(open_connections(), 1);  // closed with its thread
  EXPECT_EQ(kv_store_snapshot(mine).get("store_id"), store_id);
  // A second build by the other thread's opening would have added a row here or changed the store
  // id.
  EXPECT_EQ(query_int(mine, "SELECT count(*) FROM change_log"), 1);
}

// A thread that opens its connection after the library was deleted does
// not make a new, empty library in its place.
TEST_F(DboManagerTest, LaterOpenOfADeletedLibraryCreatesNothing) {
  set_start_up_values(db_path(), false);
  dbo_manager::instance();
  // The main thread's connection stays open meanwhile, which POSIX allows. The -wal and -shm files
  // go too, so that nothing of the old library is left beside the missing file.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_path() + suffix);
  enable_error_log();
  ::testing::internal::CaptureStderr();
  // The main thread already holds an open connection, so a new thread is needed to force another
  // opening.
  std::thread([] {
    orm::dbo& db = dbo_manager::instance().dbo();
    EXPECT_EQ(db.open_status().code(), SQLITE_CANTOPEN);
    std::string value;
    // On a connection that failed to open, a query returns false instead of crashing.
    EXPECT_FALSE(db.select_string("SELECT kv_value FROM kv_store", value));
  }).join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ERROR: dbo_manager::dbo: _tls -> dbo ( 0 ) -> failed ()"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR: dbo_manager::dbo: " + db_path() + ": unable to open database file"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(db_path()));
}

// A record read on one thread loads its references on the thread that
// dereferences it, through that thread's connection.
TEST_F(DboManagerTest, ProxyResolvesToTheCallingThreadsConnection) {
  set_start_up_values(db_path(), false);
  orm::dbo& db = dbo_manager::instance().dbo();
  ASSERT_TRUE(db.exec("INSERT INTO artists (artist_name) VALUES ('Alpha')"));
  // Artist id 1 is the row inserted just above, the first in a new library.
  ASSERT_TRUE(db.exec("INSERT INTO songs (song_filename, song_artist_id) VALUES ('/a.mp3', 1)"));
  song s;
  ASSERT_TRUE(db.select("SELECT * FROM songs", s));
  EXPECT_EQ(&db.proxy().dbo(), &db);
  // The song is shared by reference; the main thread does nothing but wait in join, so the two
  // never touch it at once.
  std::thread([&] {
    orm::sqlite_proxy& proxy = dbo_manager::instance().dbo().proxy();
    EXPECT_NE(&proxy.dbo(), &db);
    // A failed ASSERT leaves just this lambda, which is enough to keep the next line from
    // following a null pointer.
    ASSERT_NE(s.get_artist(), nullptr);
    EXPECT_EQ(s.get_artist()->artist_name, "Alpha");
  }).join();
}

}  // namespace
}  // namespace core2
