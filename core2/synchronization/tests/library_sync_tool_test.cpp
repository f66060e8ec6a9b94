// Library sync seen from outside, as a user would check it: real tagged
// files imported by the `library_import` tool, libraries pulled with the
// `library_sync` tool, both run as programs, and what each library holds
// read from its file; and the tool killed with SIGKILL in the middle of
// a large merge, again and again.
//
// The web service is not part of it: the songs get their web-service ids
// from the statement the upload reply runs, with ids of the form the
// service gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/testing/peer_process.h"
#include "dbschema/tests/library_db.h"
#include "importer/bench/import_corpus.h"
#include "importer/tests/tag_fixture.h"
#include "music_library/playlists.h"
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
  // A file that did not open fails the queries on it.
  if (db->open_status()) HV_ASSERT(db_schema::register_functions(*db).ok());
  return db;
}

std::int64_t number(const fs::path& folder, const std::string& sql) {
  std::int64_t value = -1;
  EXPECT_TRUE(open_existing(folder)->select_first_int64(sql, value)) << sql;
  return value;
}

// The songs of a library, one sorted line each: title, artist, album,
// year, web-service id.
std::vector<std::string> song_dump(const fs::path& folder) {
  std::vector<std::string> lines;
  EXPECT_TRUE(open_existing(folder)->select_strings(
      "SELECT s.song_title || '|' || COALESCE(ar.artist_name, '') || '|' || "
      "COALESCE(al.album_name, '') || '|' || COALESCE(s.song_year, '') || '|' || "
      "COALESCE(s.song_server_id, '') FROM songs s LEFT JOIN artists ar ON s.song_artist_id = "
      "ar.artist_id LEFT JOIN albums al ON s.song_album_id = al.album_id",
      lines));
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
    EXPECT_TRUE(db->select_strings("SELECT song_id FROM songs WHERE song_server_id IS NULL", ids));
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

// The first import stores its large batches in bulk: the library it
// leaves is the one the per-row triggers leave (A in bulk, B per row), row
// for row, once the values that come from the clock or the library's
// identity are set aside: the songs' insertion times, the change log's
// times, the playlists' naming times, the store id, the data folder in the
// covers' paths.
TEST_F(library_sync_tool_test, a_bulk_first_import_leaves_the_library_the_per_row_import_leaves) {
  ASSERT_EQ(bench::make_import_corpus(music, 230).size(), 230u);
  tool_run run = import_a();
  ASSERT_EQ(run.status, 0) << run.out;
  ::setenv("HV_IMPORT_PER_ROW", "1", 1);
  run = run_tool({HV_LIBRARY_IMPORT_TOOL, b.string(), music.string()}, dir.file("import.log"));
  ::unsetenv("HV_IMPORT_PER_ROW");
  ASSERT_EQ(run.status, 0) << run.out;
  auto dump = [](const fs::path& folder) {
    auto db = open_existing(folder);
    EXPECT_TRUE(db->exec("UPDATE songs SET song_insertion_date = 0"));
    EXPECT_TRUE(db->exec("UPDATE const_songs SET song_insertion_date = 0"));
    EXPECT_TRUE(db->exec("UPDATE playlists SET playlist_named_at = 0"));
    EXPECT_TRUE(db->exec("UPDATE kv_store SET kv_value = 'store' WHERE kv_key = 'store_id'"));
    EXPECT_TRUE(db->run({"UPDATE artworks SET artwork_filename = replace(artwork_filename, ?, '')",
                         {folder.string()}}));
    return testing::full_dump(*db, false);
  };
  const std::vector<std::string> bulk = dump(a), per_row = dump(b);
  EXPECT_EQ(testing::dump_difference(bulk, per_row), std::vector<std::string>{});
  EXPECT_EQ(bulk, per_row);
  EXPECT_EQ(number(a, "SELECT COUNT(*) FROM const_songs"), 230);
  EXPECT_EQ(inconsistency(a), "");
}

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

// The songs of a library with what the merge wrote of each: one sorted
// line per song with its tags, content hash, web-service id, device and
// change-log row (kind and time).
std::vector<std::string> merge_dump(const fs::path& folder) {
  std::vector<std::string> lines;
  EXPECT_TRUE(open_existing(folder)->select_strings(
      "SELECT s.song_title || '|' || COALESCE(ar.artist_name, '') || '|' || "
      "COALESCE(al.album_name, '') || '|' || COALESCE(s.song_year, '') || '|' || "
      "COALESCE(s.song_track, '') || '|' || COALESCE(s.song_content_hash, '') || '|' || "
      "COALESCE(s.song_server_id, '') || '|' || COALESCE(sp.sp_name, 'local') || '|' || "
      "COALESCE(cl.cl_operation, '') || '@' || COALESCE(cl.cl_timestamp, '') FROM songs s LEFT "
      "JOIN artists ar ON s.song_artist_id = ar.artist_id LEFT JOIN albums al ON "
      "s.song_album_id = al.album_id LEFT JOIN sync_points sp ON s.song_sp_id = sp.sp_id LEFT "
      "JOIN change_log cl ON cl.cl_object_type = 3 AND cl.cl_rowid = s.song_id",
      lines));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The playlists of a library with their songs in order, sorted by name.
std::vector<std::string> playlist_dump(const fs::path& folder) {
  std::vector<std::string> lines;
  EXPECT_TRUE(open_existing(folder)->select_strings(
      "SELECT p.playlist_name || ':' || COALESCE((SELECT group_concat(title, ',') FROM (SELECT "
      "s.song_title AS title FROM playlist_songs ps JOIN songs s ON ps.pls_song_id = s.song_id "
      "WHERE ps.pls_playlist_id = p.playlist_id ORDER BY ps.pls_song_order)), '') FROM "
      "playlists p ORDER BY p.playlist_name",
      lines));
  return lines;
}

int environment_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// kill -9 while a library merges a peer's whole library (20,000 songs and
// 10 playlists; HV_KILL_SONGS and HV_KILL_ROUNDS change the size and the
// number of kills). Each round starts the tool again, waits until the
// merge has stored more songs than a share of the whole that grows with
// the round, then kills it: the library then passes the integrity and
// counter checks, every song in it is exactly as an uninterrupted merge
// stores it (tags, device, change-log time), and the sync point has not
// moved. The round after the last kill completes the merge: the library
// then equals the uninterrupted merge's, and the next pull brings nothing.
TEST_F(library_sync_tool_test, a_merge_killed_at_any_point_leaves_a_whole_library_and_completes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers slow the tool several times over: a smaller merge.
  const int songs = environment_number("HV_KILL_SONGS", 5000);
  const int kills = environment_number("HV_KILL_ROUNDS", 5);
#else
  const int songs = environment_number("HV_KILL_SONGS", 20000);
  const int kills = environment_number("HV_KILL_ROUNDS", 20);
#endif
  {
    testing::sync_device peer((b / "harmovanta.db").string(), "store-b");
    testing::fill_library(peer, songs);
    orm::transaction t(peer.db());
    for (int p = 0; p < 10; ++p) {
      const std::int64_t id =
          find_or_create_playlist(peer.db(), "Playlist " + std::to_string(p), false, false, false);
      insert_playlist_songs(peer.db(), id, {7 + p * 50, 3 + p * 50, 5 + p * 50, 1 + p * 50}, 0);
    }
    // A tag changed since the import travels with the copy.
    EXPECT_TRUE(peer.db().exec("UPDATE songs SET song_year = 1999 WHERE song_id % 97 = 0"));
  }
  // The uninterrupted merge stores every song through the per-row
  // triggers; the killed ones store their batches in bulk.
  const fs::path whole = dir.path() / "whole";
  fs::create_directories(whole);
  ::setenv("HV_MERGE_PER_ROW", "1", 1);
  tool_run run = pull(whole, b);
  ::unsetenv("HV_MERGE_PER_ROW");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> expected = merge_dump(whole);
  const std::vector<std::string> expected_playlists = playlist_dump(whole);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(songs));
  ASSERT_EQ(expected_playlists.size(), 10u) << run.out;
  const std::set<std::string> expected_set(expected.begin(), expected.end());

  auto stored = [this] {
    return fs::exists(a / "harmovanta.db") ? number(a, "SELECT COUNT(*) FROM songs") : 0;
  };
  // A kill in the middle of a bulk batch never leaves the library without
  // its triggers.
  const char* const kTriggers = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'";
  const char* const kSyncPoint =
      "SELECT COALESCE(sp_last_sync_remote, 0) FROM sync_points WHERE sp_name = 'store-b'";
  int killed = 0;
  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::int64_t before = stored();
    if (before >= songs) break;  // a kill came after the last song: nothing left to cut
    const std::int64_t target = std::min<std::int64_t>(
        songs,
        std::max<std::int64_t>(before + 1, static_cast<std::int64_t>(songs) * round / (kills + 1)));
    child tool({HV_LIBRARY_SYNC_TOOL, a.string(), b.string()}, dir.file("kill.log"));
    int status = 0;
    bool ended = false;
    // One connection watches the count for the round: a connection opened
    // for each look (every 5 ms) reads the library's whole schema again,
    // which cost about a sixth of the test's CPU and took it from the merge
    // on a loaded machine. A look that fails (the tool still making the
    // file) drops the connection for a new one at the next look.
    std::unique_ptr<testing::device_connection> watch;
    auto stored_now = [&]() -> std::int64_t {
      if (!watch) {
        if (!fs::exists(a / "harmovanta.db")) return 0;
        watch = open_existing(a);
      }
      std::int64_t count = 0;
      if (watch->select_first_int64("SELECT COUNT(*) FROM songs", count)) return count;
      watch.reset();
      return 0;
    };
    ASSERT_TRUE(testing::wait_until(
        [&] {
          ended = tool.wait_exit(std::chrono::seconds(0), &status);
          return ended || stored_now() >= target;
        },
        std::chrono::milliseconds(120000), std::chrono::milliseconds(5)));
    if (ended) break;  // the merge completed before the kill
    tool.signal(SIGKILL);
    ASSERT_TRUE(tool.wait_exit(std::chrono::seconds(30), &status));
    ASSERT_TRUE(WIFSIGNALED(status));
    watch.reset();  // the checks below meet the library as the kill left it
    ++killed;

    EXPECT_EQ(inconsistency(a), "");
    EXPECT_EQ(number(a, kTriggers), number(whole, kTriggers));
    const std::vector<std::string> now = merge_dump(a);
    EXPECT_GE(now.size(), static_cast<std::size_t>(before));
    for (const std::string& line : now)
      ASSERT_EQ(expected_set.count(line), 1u) << "half applied: " << line;
    if (now.size() < expected.size()) {
      EXPECT_EQ(number(a, kSyncPoint), 0);
    }
  }
  EXPECT_GE(killed, std::min(kills, 2));
  std::printf("%d kills; the library held %lld of %d songs after the last\n", killed,
              static_cast<long long>(stored()), songs);

  run = pull(a, b);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(inconsistency(a), "");
  EXPECT_EQ(merge_dump(a), expected);
  EXPECT_EQ(playlist_dump(a), expected_playlists);
  EXPECT_EQ(number(a, kTriggers), number(whole, kTriggers));
  EXPECT_GT(number(a, kSyncPoint), 0);
  EXPECT_EQ(number(a, kSyncPoint), number(whole, kSyncPoint));
  run = pull(a, b);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("nothing changed"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace core2
