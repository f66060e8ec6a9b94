// The library_check tool run as a program on library files, beside the
// stock sqlite3 shell: a sound library with accented and Cyrillic names,
// which the shell's integrity check reports as damaged and the tool as ok;
// libraries damaged for real (a "repair" by the shell's REINDEX, an index
// page overwritten on disk, a song naming a missing row); files it cannot
// check; and what it leaves beside a library, in a folder that can be
// written or not.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "dbschema/library_integrity.h"
#include "dbschema/tests/library_db.h"
#include "orm/sqlite3db.h"

namespace core2 {
namespace {

struct program_run {
  int status = -1;  // the exit status; -1 when the program did not end normally
  std::string out;  // what it printed, standard error included
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

program_run run(const std::string& command) {
  program_run result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  return result;
}

// Bounded: a check that hangs (on a FIFO, say) ends with timeout's 124.
program_run library_check(const std::string& file) {
  return run("timeout 60 " + std::string(HV_LIBRARY_CHECK) + " " + quoted(file));
}

// The check of `file` with its folder mounted read-only for the check
// alone (a mount namespace of its own: a folder's modes do not hold root
// back); status 77 when no namespace could be made here.
program_run library_check_read_only(const std::string& file) {
  const std::string folder = boost::filesystem::path(file).parent_path().string();
  const std::string mount = "mount --bind " + quoted(folder) + " " + quoted(folder) +
                            " && mount -o remount,bind,ro " + quoted(folder);
  if (run("unshare -rm sh -c " + quoted(mount)).status != 0) return {77, "no mount namespace"};
  return run("unshare -rm sh -c " +
             quoted(mount + " && exec timeout 60 " + HV_LIBRARY_CHECK + " " + file));
}

// The stock shell, as a user with a damaged-looking library runs it.
program_run stock_shell(const std::string& file, const std::string& sql) {
  return run("sqlite3 " + quoted(file) + " " + quoted(sql));
}

// Names whose order under the library's "NOCASE" differs from the stock
// one: capitals and small letters of accented Latin and of Cyrillic.
const char* const kNames[] = {
    "Ёлка",     "ёжик",   "Щедрик",        "щука",      "Émilie jolie", "émoi",
    "Ça plane", "çava",   "Água de beber", "água viva", "Über alles",   "übermut",
    "Öl",       "öde",    "Łódź",          "łąka",      "Банан",        "бабочка",
    "Юла",      "юность", "Zebra",         "apple",     "Ärger",        "ärmel",
    "Ñandú",    "ñoño",   "ØresundsBron",  "østers",    "Жук",          "жаворонок",
};

class library_check_test : public testing::library_test {
 protected:
  void SetUp() override {
    testing::library_test::SetUp();
    int n = 0;
    for (const char* name : kNames) {
      ++n;
      const std::string id = std::to_string(n);
      ASSERT_TRUE(db_->run(orm::bound_sql(
          "INSERT INTO artists (artist_id, artist_name) VALUES (?, ?)", {n, std::string(name)})));
      ASSERT_TRUE(db_->run(orm::bound_sql("INSERT INTO albums (album_id, album_name) VALUES (?, ?)",
                                          {n, std::string(name)})));
      ASSERT_TRUE(db_->run(orm::bound_sql(
          "INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id) "
          "VALUES (?, ?, ?, ?)",
          {"/music/" + id + ".mp3", std::string(name), n, n})));
      ASSERT_TRUE(db_->run(
          orm::bound_sql("INSERT INTO playlists (playlist_name) VALUES (?)", {std::string(name)})));
    }
    // The library's own connection finds it sound.
    ASSERT_TRUE(check_library_integrity(*db_).sound());
    // Closed: the write-ahead log is folded into the file, as after the
    // player's exit.
    db_.reset();
  }
};

TEST_F(library_check_test, ASoundLibraryWithAccentedAndCyrillicNamesIsOk) {
  // What a user met: the stock shell calls the sound library damaged.
  const program_run stock = stock_shell(path(), "PRAGMA integrity_check");
  ASSERT_EQ(stock.status, 0) << stock.out;
  EXPECT_NE(stock.out.find("missing from index songs_song_title_nocase_index"), std::string::npos)
      << stock.out;

  const program_run checked = library_check(path());
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out, "ok\n");
}

// Damage for real, each on its own copy of the sound library.
TEST_F(library_check_test, ADamagedLibraryIsReportedWithWhatIsWrong) {
  const struct {
    const char* name;
    void (*damage)(const std::string& file);
    const char* reported;  // a part of the tool's report
  } cases[] = {
      {"the stock shell's REINDEX, ordered by its own NOCASE",
       [](const std::string& file) {
         const program_run reindex = stock_shell(file, "REINDEX NOCASE");
         ASSERT_EQ(reindex.status, 0) << reindex.out;
       },
       "songs_song_title_nocase_index"},
      {"a page of an index overwritten on disk",
       [](const std::string& file) {
         std::int64_t root = 0;
         std::int64_t page_size = 0;
         {
           auto db = testing::open_standalone(file);
           ASSERT_TRUE(db->select_first_int64(
               "SELECT rootpage FROM sqlite_master WHERE name = 'songs_song_title_nocase_index'",
               root));
           ASSERT_TRUE(db->select_first_int64("PRAGMA page_size", page_size));
         }
         std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
         ASSERT_TRUE(bytes.good());
         // The page's header and cell pointers kept, its cells garbled.
         bytes.seekp((root - 1) * page_size + page_size / 2);
         const std::string garbage(static_cast<std::size_t>(page_size / 2), '\x5a');
         bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         ASSERT_TRUE(bytes.good());
       },
       "integrity: "},
      {"a song that names a missing artist",
       [](const std::string& file) {
         const program_run broken = stock_shell(
             file,
             "PRAGMA foreign_keys = OFF; UPDATE songs SET song_artist_id = 9999 WHERE rowid "
             "= (SELECT MIN(rowid) FROM songs)");
         ASSERT_EQ(broken.status, 0) << broken.out;
       },
       "foreign key: songs row "},
  };
  const std::string sound = path() + ".sound";
  boost::filesystem::copy_file(path(), sound);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::filesystem::copy_file(sound, path(),
                                 boost::filesystem::copy_option::overwrite_if_exists);
    c.damage(path());
    const program_run checked = library_check(path());
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find(c.reported), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("damaged: "), std::string::npos) << checked.out;
  }
}

// Files it cannot check, each with what is wrong, and without opening what
// is not a regular file: a FIFO that no one writes would hold an open for
// reading for ever, and a directory is no library (not a disk I/O error).
TEST_F(library_check_test, WhatCannotBeCheckedSaysSo) {
  const std::string text = path() + ".txt";
  std::ofstream(text) << "not a database at all, only some words in a file\n";
  const std::string other = path() + ".other";
  {
    auto db = testing::open_standalone(other);
    ASSERT_TRUE(db->exec("CREATE TABLE notes (line TEXT)"));
  }
  const std::string fifo = path() + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = path() + ".d";
  ASSERT_TRUE(boost::filesystem::create_directory(folder));
  const struct {
    std::string file;
    const char* said;
  } cases[] = {
      {path() + ".missing", "No such file or directory"},
      {text, "cannot check"},
      {other, "not a library"},
      {fifo, "it is a FIFO, not a library file"},
      {folder, "it is a directory, not a library file"},
  };
  for (const auto& c : cases) {
    const program_run checked = library_check(c.file);
    EXPECT_EQ(checked.status, 2) << c.file << ": " << checked.out;
    EXPECT_NE(checked.out.find(c.said), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("cannot check"), std::string::npos) << checked.out;
  }
  EXPECT_EQ(run(HV_LIBRARY_CHECK).status, 2);
}

// The tool only reads: it leaves no write-ahead log or index beside a
// library that had none (one closed, as after the player's exit). A
// library in use is read with the log of its user, damage in that log
// included, and once its user closes it nothing is left beside it either.
TEST_F(library_check_test, ALibraryItReadsKeepsNothingBesideIt) {
  const std::string wal = path() + "-wal";
  const std::string shm = path() + "-shm";
  auto beside = [&] {
    return std::string(boost::filesystem::exists(wal) ? "-wal " : "") +
           (boost::filesystem::exists(shm) ? "-shm" : "");
  };
  const program_run mode = stock_shell(path(), "PRAGMA journal_mode");
  ASSERT_EQ(mode.out, "wal\n") << "the library is kept in WAL mode";
  ASSERT_EQ(beside(), "");
  const struct {
    const char* name;
    bool in_use;       // another connection holds it, its last change in its log
    int status;        // the tool's
    const char* said;  // a part of its report
  } cases[] = {
      {"a closed library", false, 0, "ok\n"},
      {"a library in use, damaged in its log", true, 1, "foreign key: songs row "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testing::standalone_dbo> user;
    if (c.in_use) {
      user = testing::open_standalone(path());
      ASSERT_TRUE(user->exec("PRAGMA wal_autocheckpoint = 0"));
      ASSERT_TRUE(user->exec("PRAGMA foreign_keys = OFF"));
      ASSERT_TRUE(user->exec(
          "UPDATE songs SET song_artist_id = 9999 WHERE rowid = (SELECT MIN(rowid) FROM songs)"));
      ASSERT_NE(beside(), "");
    }
    const program_run checked = library_check(path());
    EXPECT_EQ(checked.status, c.status) << checked.out;
    EXPECT_NE(checked.out.find(c.said), std::string::npos) << checked.out;
    if (!c.in_use) {
      EXPECT_EQ(beside(), "") << "left beside a library it only read";
    }
    user.reset();
    EXPECT_EQ(beside(), "") << "left beside the library once its user closed it";
  }
}

// A check that overlaps the end of an import: the importer folds its log
// into the file and closes while the check still reads with the log, and
// neither can take the log away (the check's connection is read-only): a
// log that holds nothing the file lacks (empty, or copied whole into the
// file) and its index stay beside the closed library. The next check takes
// them away, and a library in a folder that cannot be written is
// checked with an empty log beside it; one whose log holds changes that
// cannot be read there is not checked, and the check says why.
TEST_F(library_check_test, ALogLeftBesideTheLibraryIsTakenAwayOrExplained) {
  const std::string wal = path() + "-wal";
  const std::string shm = path() + "-shm";
  auto size_of = [](const std::string& file) {
    boost::system::error_code ec;
    const auto size = boost::filesystem::file_size(file, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
  };
  // The importer's last checkpoint empties its log, or copies it whole
  // into the file and leaves it as it is.
  const struct {
    const char* name;
    const char* checkpoint;
    bool empty;
  } ends[] = {
      {"an empty log", "PRAGMA wal_checkpoint(TRUNCATE)", true},
      {"a log copied whole into the file", "PRAGMA wal_checkpoint(PASSIVE)", false},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    {
      auto importer = testing::open_standalone(path());
      ASSERT_TRUE(importer->exec("PRAGMA wal_autocheckpoint = 0"));
      ASSERT_TRUE(importer->exec("UPDATE songs SET song_title = song_title || ''"));
      orm::sqlite3db check;
      ASSERT_EQ(check.open(path(), SQLITE_OPEN_READONLY, false, false), SQLITE_OK);
      ASSERT_EQ(check.exec("SELECT COUNT(*) FROM songs"), SQLITE_OK);
      ASSERT_TRUE(importer->exec(end.checkpoint));
      importer.reset();
    }
    ASSERT_EQ(size_of(wal) == 0, end.empty) << "a log left beside the library";
    ASSERT_GT(size_of(shm), 0) << "and its index";
    for (int i = 0; i < 2; ++i) {
      const program_run checked = library_check(path());
      EXPECT_EQ(checked.status, 0) << checked.out;
      EXPECT_EQ(size_of(wal), -1) << "check " << i + 1 << " left the log beside the library";
      EXPECT_EQ(size_of(shm), -1) << "check " << i + 1 << " left its index beside the library";
    }
  }

  // Copies of the library in a folder of their own, which the checks see
  // read-only: one with an empty log, one with a log that holds a change
  // (a writer that did not fold it in), neither with an index.
  const std::string folder = path() + ".read-only";
  ASSERT_TRUE(boost::filesystem::create_directory(folder));
  const std::string empty_log = folder + "/empty-log.db";
  const std::string full_log = folder + "/full-log.db";
  boost::filesystem::copy_file(path(), empty_log);
  std::ofstream(empty_log + "-wal").flush();
  {
    auto writer = testing::open_standalone(path());
    ASSERT_TRUE(writer->exec("PRAGMA wal_autocheckpoint = 0"));
    ASSERT_TRUE(writer->exec("UPDATE songs SET song_title = song_title || '!'"));
    boost::filesystem::copy_file(path(), full_log);
    boost::filesystem::copy_file(wal, full_log + "-wal");
  }
  ASSERT_GT(size_of(full_log + "-wal"), 32);
  const struct {
    const char* name;
    std::string file;
    int status;
    const char* said;
  } cases[] = {
      {"an empty log", empty_log, 0, "ok\n"},
      {"a log with a change", full_log, 2, "cannot be made in the read-only folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_run checked = library_check_read_only(c.file);
    if (checked.status == 77) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(checked.status, c.status) << checked.out;
    EXPECT_NE(checked.out.find(c.said), std::string::npos) << checked.out;
  }
}

}  // namespace
}  // namespace core2
