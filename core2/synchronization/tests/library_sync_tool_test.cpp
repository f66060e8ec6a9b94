// Library sync seen from outside, as a user would check it: real tagged
// files imported by the `library_import` tool, libraries pulled with the
// `library_sync` tool, both run as programs, and what each library holds
// read from its file.
//
// The web service is not part of it: the songs get their web-service ids
// from the statement the upload reply runs, with ids of the form the
// service gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "importer/bench/import_corpus.h"
#include "importer/tests/tag_fixture.h"
#include "synchronization/tests/sync_device.h"
#include "synchronization/tests/sync_harness.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using testing::child;
using testing::temp_dir;

struct tool_run {
  int status = -1;  // the exit status, -1 when the tool did not end normally
  std::string out;  // what it printed
};

// Runs a tool to its end (two minutes at most) with its output collected.
tool_run run_tool(const std::vector<std::string>& argv, const std::string& log) {
  tool_run result;
  child tool(argv, log);
  int status = 0;
  if (!tool.wait_exit(120s, &status)) return result;
  // The output is complete once the reader has seen the end of the pipe.
  std::string ignored;
  tool.wait_line("\x01", &ignored, 10s);
  for (const std::string& line : tool.lines()) result.out += line + "\n";
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// A library file opened as the tools open it.
std::unique_ptr<testing::device_connection> open_existing(const fs::path& folder) {
  auto db = std::make_unique<testing::device_connection>(0, (folder / "harmovanta.db").string(),
                                                         false, 60000, false);
  db_schema::register_functions(*db);
  return db;
}

std::int64_t number(const fs::path& folder, const std::string& sql) {
  std::int64_t value = -1;
  open_existing(folder)->select_first_int64(sql, value);
  return value;
}

// The songs of a library, one sorted line each: title, artist, album,
// year, web-service id.
std::vector<std::string> song_dump(const fs::path& folder) {
  std::vector<std::string> lines;
  open_existing(folder)->select_strings(
      "SELECT s.song_title || '|' || COALESCE(ar.artist_name, '') || '|' || "
      "COALESCE(al.album_name, '') || '|' || COALESCE(s.song_year, '') || '|' || "
      "COALESCE(s.song_server_id, '') FROM songs s LEFT JOIN artists ar ON s.song_artist_id = "
      "ar.artist_id LEFT JOIN albums al ON s.song_album_id = al.album_id",
      lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class library_sync_tool_test : public ::testing::Test {
 protected:
  void SetUp() override {
    a = dir.path() / "a";
    b = dir.path() / "b";
    music = dir.path() / "music";
    fs::create_directories(a);
    fs::create_directories(b);
  }

  tool_run import_a() {
    return run_tool({HV_LIBRARY_IMPORT_TOOL, a.string(), music.string()}, dir.file("import.log"));
  }
  // `into` pulls from `from`.
  tool_run pull(const fs::path& into, const fs::path& from) {
    return run_tool({HV_LIBRARY_SYNC_TOOL, into.string(), from.string()}, dir.file("sync.log"));
  }
  // Gives every song of A without one a web-service id, as the upload
  // reply does.
  void upload_a() {
    auto db = open_existing(a);
    std::vector<std::string> ids;
    db->select_strings("SELECT song_id FROM songs WHERE song_server_id IS NULL", ids);
    orm::transaction t(*db);
    orm::sqlite3stmt update(db->db(),
                            "UPDATE songs SET song_server_id = ?, song_upload_id = ? WHERE "
                            "song_id = ?");
    for (const std::string& id : ids) {
      orm::statement_reset after_use(update);
      const auto row = static_cast<std::uint32_t>(std::stoul(id));
      update.bind_string(1, testing::test_server_id(row, 0x100 + row % 7));
      update.bind_string(2, "upload-" + id);
      update.bind_int64(3, row);
      ASSERT_EQ(update.step(), SQLITE_DONE);
    }
  }
  static std::string inconsistency(const fs::path& folder) {
    return testing::library_inconsistency(*open_existing(folder));
  }

  temp_dir dir;
  fs::path a, b, music;
};

// A imports 30 songs and B pulls them all; 5 files deleted in A and A
// rescanned: B holds 25 after its next pull, and A's pull from B does not
// bring them back. A tag edit on A (the file retagged, A rescanned)
// reaches B. A pull with nothing new changes nothing.
TEST_F(library_sync_tool_test, deletions_and_edits_of_an_imported_library_reach_the_peer) {
  const std::vector<std::string> files = bench::make_import_corpus(music, 30);
  ASSERT_EQ(files.size(), 30u);
  tool_run run = import_a();
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(number(a, "SELECT COUNT(*) FROM songs"), 30);
  upload_a();
  ASSERT_EQ(number(a, "SELECT COUNT(*) FROM songs WHERE song_server_id IS NOT NULL"), 30);

  run = pull(b, a);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("songs added 30,"), std::string::npos) << run.out;
  EXPECT_EQ(song_dump(b), song_dump(a));

  // 5 files gone from A's music folder; the rescan forgets them.
  for (int i = 0; i < 5; ++i) fs::remove(files[static_cast<std::size_t>(i) * 6]);
  run = import_a();
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(number(a, "SELECT COUNT(*) FROM songs"), 25);

  run = pull(b, a);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("deleted 5;"), std::string::npos) << run.out;
  EXPECT_EQ(number(b, "SELECT COUNT(*) FROM songs"), 25);
  EXPECT_EQ(song_dump(b), song_dump(a));
  EXPECT_EQ(inconsistency(b), "");

  // B's copies do not bring the deleted songs back to A.
  run = pull(a, b);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(number(a, "SELECT COUNT(*) FROM songs"), 25);

  // A tag edit on A: the file retagged and rescanned.
  testing::generic_tags tags;
  tags.title = "Song 2 of Album 0";
  tags.artist = "Artist 0";
  tags.album = "Album 0 (Remastered)";
  tags.genre = "Rock";
  tags.year = 2024;
  tags.track = 2;
  const std::time_t imported_at = fs::last_write_time(files[1]);
  testing::write_generic_tags(files[1], tags);
  // The rescan tells a changed file by its modification time, in seconds.
  fs::last_write_time(files[1], imported_at + 60);
  run = import_a();
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(number(a,
                   "SELECT COUNT(*) FROM songs s JOIN albums al ON s.song_album_id = "
                   "al.album_id WHERE s.song_year = 2024 AND al.album_name = 'Album 0 "
                   "(Remastered)'"),
            1);
  run = pull(b, a);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("updated 1,"), std::string::npos) << run.out;
  EXPECT_EQ(number(b,
                   "SELECT COUNT(*) FROM songs s JOIN albums al ON s.song_album_id = "
                   "al.album_id WHERE s.song_year = 2024 AND al.album_name = 'Album 0 "
                   "(Remastered)'"),
            1);
  EXPECT_EQ(song_dump(b), song_dump(a));

  // Nothing new: the next pulls both ways change nothing.
  const std::vector<std::string> a_before = song_dump(a), b_before = song_dump(b);
  const std::int64_t b_log = number(b, "SELECT COUNT(*) || MAX(cl_id) FROM change_log");
  run = pull(b, a);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("nothing changed"), std::string::npos) << run.out;
  EXPECT_EQ(song_dump(b), b_before);
  EXPECT_EQ(number(b, "SELECT COUNT(*) || MAX(cl_id) FROM change_log"), b_log);
  run = pull(a, b);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(song_dump(a), a_before);
  EXPECT_EQ(inconsistency(a), "");
  EXPECT_EQ(inconsistency(b), "");
}

}  // namespace
}  // namespace core2
