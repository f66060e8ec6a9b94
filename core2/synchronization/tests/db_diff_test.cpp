/*
 * Writes diff files from a device's library and opens them again to check what travels, then tests
 * the presence encoding on its own. A typical diff test turns logging on, notes the last
 * change-log id, makes changes and asks db_diff for what came after that id; position 0, or one
 * past the log's end, gives the whole library instead. Where the position is read decides what
 * counts as a change, so the order of those steps matters. The presence tests need no library:
 * they cover fixed bytes, id splitting, a round trip and refused input.
 */
#include "synchronization/db_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "synchronization/presence.h"
#include "synchronization/tests/sync_device.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::open_library;
using testing::song_spec;
using testing::sync_device;

std::string server_id(std::uint32_t member, std::uint32_t key) {
  return testing::test_server_id(member, key);
}

std::vector<std::string> strings(orm::dbo& db, const std::string& sql) {
  std::vector<std::string> out;
  EXPECT_TRUE(db.select_strings(sql, out)) << sql;
  return out;
}

// The start value of -999 is one that no query here is expected to give, so a failed select also
// shows in the caller's comparison.
std::int64_t number(orm::dbo& db, const std::string& sql) {
  std::int64_t value = -999;
  EXPECT_TRUE(db.select_first_int64(sql, value)) << sql;
  return value;
}

// Byte 18 of an SQLite file is 1 in a rollback-journal file, 2 in WAL.
int file_format_byte(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Zeroed, so a missing or too short file gives 0, which is neither of the two formats.
  char header[20] = {};
  in.read(header, sizeof header);
  return header[18];
}

std::vector<std::uint8_t> presence_blob(orm::dbo& db) {
  orm::sqlite3stmt stmt(db.db(), "SELECT data FROM presence");
  if (stmt.step() != SQLITE_ROW) return {};
  // SQLite owns these bytes only as long as the statement stays on its row, so they are copied
  // into the vector before stmt is destroyed. The blob is fetched before its length, the order
  // SQLite advises.
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt.handle(), 0));
  return std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt.handle(), 0));
}

class db_diff_test : public ::testing::Test {
 protected:
  db_diff_test() : device_(dir_.file("a.db"), "store-a") {}

  // Makes the change log record: a sync point with a non-zero position.
  void start_logging() {
    ASSERT_TRUE(device_.db().exec(
        "INSERT INTO sync_points (sp_type, sp_name, sp_last_sync_local, sp_last_sync_remote) "
        "VALUES (2, 'store-peer', 1, 1)"));
  }
  std::int64_t last_change() { return number(device_.db(), "SELECT MAX(cl_id) FROM change_log"); }

  // Must stay declared before device_, whose constructor takes a path from it. Members are
  // destroyed in reverse order, so the device goes before its directory.
  testing::temp_dir dir_;
  sync_device device_;
};

TEST_F(db_diff_test, full_copy_has_every_table_an_empty_sp_songs_delete_journal_and_presence) {
  EXPECT_TRUE(device_.db().exec("INSERT INTO kv_store VALUES ('user_id', 'user-a')"));
  const std::int64_t local = device_.add_song("One", "Artist", "Album", 5, server_id(1, 0x1234));
  device_.add_song("Two", "Artist", "Album", 6, server_id(300, 0x1234));
  device_.add_song("Short id", "Artist", "", 7, "abc");
  ASSERT_TRUE(device_.db().exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (2, 'b')"));
  // Gives the source a row in sp_songs; without it the check for an empty table in the copy would
  // prove nothing.
  ASSERT_TRUE(device_.db().run({"INSERT INTO sp_songs VALUES (1, ?)", {local}}));

  const std::string path = dir_.file("full.send");
  // A whole copy returns 1 however much it holds: here three songs.
  ASSERT_EQ(db_diff(device_.db(), path, 0, false), 1);

  // Looked at before open_library touches the file, so that the byte is the one db_diff left. A
  // rollback-journal file without a -wal beside it is complete in itself and can be sent as one
  // file.
  EXPECT_EQ(file_format_byte(path), 1);
  EXPECT_FALSE(boost::filesystem::exists(path + "-wal"));
  auto file = open_library(path);
  // The presence table is left out of the comparison because db_diff adds it to the file; the
  // device's own library does not have it.
  const std::string objects =
      "SELECT name FROM sqlite_master WHERE name <> 'presence' ORDER BY name";
  EXPECT_EQ(strings(*file, objects), strings(device_.db(), objects));
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM songs"), 3);
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM sp_songs"), 0);
  EXPECT_EQ(strings(*file, "SELECT user_id FROM presence"), std::vector<std::string>{"user-a"});
  // The two full server ids share the key 0x1234 and so form one group with the members 1 and 300.
  // The song with the id "abc" leaves no trace in the blob.
  EXPECT_EQ(presence_blob(*file), (std::vector<std::uint8_t>{0xB4, 0x24, 0x01, 0xAC, 0x02, 0x00}));
}

TEST_F(db_diff_test, without_local_server_ids_the_file_has_no_presence_table) {
  device_.add_song("One", "Artist", "Album", 5, "");
  const std::string path = dir_.file("full.send");
  ASSERT_EQ(db_diff(device_.db(), path, 0, false), 1);
  auto file = open_library(path);
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'presence'"), 0);
}

// The asker merged changes past the end of this log: the library was
// restored from an older copy (or is a copy of another), and what it did
// since may carry ids the asker has seen. It gets the whole library, which
// says so.
TEST_F(db_diff_test, a_position_past_the_end_of_the_log_gets_the_whole_library) {
  start_logging();
  device_.add_song("One", "Artist", "Album", 5, "");
  const std::string path = dir_.file("late.send");
  EXPECT_EQ(db_diff(device_.db(), path, last_change() + 10, false), 1);
  auto file = open_library(path);
  // Comparing a row count with the highest id works because the log's ids run from 1 without gaps
  // here.
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM change_log"), last_change());
  EXPECT_EQ(strings(*file, "SELECT song_title FROM songs"), std::vector<std::string>{"One"});
  EXPECT_EQ(strings(*file, "SELECT kv_value FROM kv_store WHERE kv_key = 'store_id'"),
            std::vector<std::string>{"store-a"});
  // Position 0 is how the file tells the asker that it holds the whole library and not the changes
  // since the position asked for.
  EXPECT_EQ(strings(*file, "SELECT kv_value FROM kv_store WHERE kv_key = 'diff_position'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(strings(*file, "SELECT sp_name FROM sync_points"),
            std::vector<std::string>{"store-peer"});
}

// An incremental file says where it starts and what the log holds there:
// the asker compares it with what it merged at that position.
TEST_F(db_diff_test, an_incremental_file_names_its_position_and_what_the_log_holds_there) {
  start_logging();
  device_.add_song("One", "Artist", "Album", 5, "");
  // Read between the two songs, so that the log has a row at this position and a later change to
  // send.
  const std::int64_t at = last_change();
  device_.add_song("Two", "Artist", "Album", 6, "");
  std::string anchor;
  ASSERT_TRUE(change_log_anchor(device_.db(), "main", at, anchor));
  EXPECT_EQ(anchor.compare(0, std::to_string(at).size() + 1, std::to_string(at) + ":"), 0)
      << anchor;
  const std::string path = dir_.file("next.send");
  EXPECT_EQ(db_diff(device_.db(), path, at, false), 1);
  auto file = open_library(path);
  // Sorted by key, diff_anchor comes before diff_position, hence the anchor first in the expected
  // list.
  EXPECT_EQ(strings(*file,
                    "SELECT kv_value FROM kv_store WHERE kv_key IN ('diff_position', "
                    "'diff_anchor') ORDER BY kv_key"),
            (std::vector<std::string>{anchor, std::to_string(at)}));
  // Another history at that position tells otherwise; where the log holds
  // no row, only the epoch speaks.
  ASSERT_TRUE(device_.db().run(
      {"UPDATE change_log SET cl_timestamp = cl_timestamp + 1 WHERE cl_id = ?", {at}}));
  std::string other;
  // The id is the same as before and just the row's time has moved by one, so the anchor must
  // depend on the row's content as well as on its position.
  ASSERT_TRUE(change_log_anchor(device_.db(), "main", at, other));
  EXPECT_NE(other, anchor);
  ASSERT_TRUE(change_log_anchor(device_.db(), "main", at + 100, other));
  // An anchor reads as the position, a colon, what the row holds, a bar and the epoch token. Past
  // the end of the log the part between colon and bar is empty, and the token stays the same.
  const std::string token = anchor.substr(anchor.find('|') + 1);
  EXPECT_EQ(other, std::to_string(at + 100) + ":|" + token);
}

// The whole playlist travels, so that the peer learns its order and a
// playlist deleted there comes back whole.
TEST_F(db_diff_test, a_playlist_song_change_brings_the_whole_playlist_and_what_it_names) {
  start_logging();
  const std::int64_t a = device_.add_song("One", "Artist A", "Album A", 5, "");
  const std::int64_t b = device_.add_song("Two", "Artist B", "Album B", 6, "", "Rock");
  device_.add_song("Three", "Artist C", "Album C", 7, "");
  ASSERT_TRUE(device_.db().exec("INSERT INTO playlists (playlist_name) VALUES ('Mix')"));
  ASSERT_TRUE(device_.db().run({"INSERT INTO playlist_songs VALUES (1, ?, 0)", {a}}));
  // Read after the first playlist entry, so the second entry is the one change to send. The first
  // entry, the playlist, both songs and their artists, albums and genre come along because that
  // change leads to them.
  const std::int64_t n = last_change();
  ASSERT_TRUE(device_.db().run({"INSERT INTO playlist_songs VALUES (1, ?, 1)", {b}}));

  const std::string path = dir_.file("pl.send");
  EXPECT_EQ(db_diff(device_.db(), path, n, false), 1);
  EXPECT_EQ(file_format_byte(path), 1);
  auto file = open_library(path);
  EXPECT_EQ(
      strings(*file,
              "SELECT pls_playlist_id || ':' || pls_song_id || ':' || pls_song_order FROM "
              "playlist_songs ORDER BY pls_song_order"),
      (std::vector<std::string>{"1:" + std::to_string(a) + ":0", "1:" + std::to_string(b) + ":1"}));
  EXPECT_EQ(strings(*file, "SELECT playlist_name FROM playlists"), std::vector<std::string>{"Mix"});
  // "Three" is in no playlist and was added before the position, so it stays out.
  EXPECT_EQ(strings(*file, "SELECT song_title FROM songs ORDER BY song_title"),
            (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(strings(*file, "SELECT song_title FROM const_songs ORDER BY song_title"),
            (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(strings(*file, "SELECT artist_name FROM artists ORDER BY artist_name"),
            (std::vector<std::string>{"Artist A", "Artist B"}));
  EXPECT_EQ(strings(*file, "SELECT album_name FROM albums ORDER BY album_name"),
            (std::vector<std::string>{"Album A", "Album B"}));
  EXPECT_EQ(strings(*file, "SELECT genset_text FROM genre_sets"), std::vector<std::string>{"Rock"});
  // Rows brought along for completeness add nothing to the log: it holds the one change, the same
  // number that db_diff returned.
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM change_log"), 1);
}

// The ids of a large change are bound a slice at a time: every row of
// every slice travels, once.
TEST_F(db_diff_test, a_change_larger_than_one_statements_ids_travels_whole) {
  start_logging();
  ASSERT_TRUE(device_.db().exec("INSERT INTO playlists (playlist_name) VALUES ('Long')"));
  // Read after the playlist is made, so its creation is not among the 5000 changes counted below.
  const std::int64_t n = last_change();
  ASSERT_TRUE(device_.db().exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2500) "
      "INSERT INTO songs (song_filename, song_title) SELECT '/s' || i || '.mp3', 'S' || i FROM k;"
      "INSERT INTO playlist_songs SELECT 1, song_id, song_id FROM songs"));
  const std::string path = dir_.file("long.send");
  EXPECT_EQ(db_diff(device_.db(), path, n, false), 5000);  // a row and an entry per song
  auto file = open_library(path);
  EXPECT_EQ(number(*file, "SELECT COUNT(DISTINCT song_id) FROM songs"), 2500);
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM const_songs"), 2500);
  EXPECT_EQ(number(*file, "SELECT COUNT(DISTINCT pls_song_id) FROM playlist_songs"), 2500);
}

TEST_F(db_diff_test, ids_beyond_32_bits_travel_whole) {
  start_logging();
  // Above 2^32 (4294967296): cut to 32 bits it would become 705032704, and the ids read back would
  // differ.
  const std::int64_t big = 5000000000LL;
  ASSERT_TRUE(
      device_.db().run({"INSERT INTO artists (artist_id, artist_name) VALUES (?, 'Far')", {big}}));
  // The artist is older than this position, so it travels only because the new song names it.
  const std::int64_t n = last_change();
  ASSERT_TRUE(
      device_.db().run({"INSERT INTO songs (song_id, song_filename, song_title, song_artist_id) "
                        "VALUES (?, '/f.mp3', 'Far song', ?)",
                        {big + 1, big}}));
  const std::string path = dir_.file("big.send");
  EXPECT_EQ(db_diff(device_.db(), path, n, false), 1);
  auto file = open_library(path);
  EXPECT_EQ(number(*file, "SELECT song_id FROM songs"), big + 1);
  EXPECT_EQ(number(*file, "SELECT artist_id FROM artists"), big);
}

TEST_F(db_diff_test, a_path_with_a_quote_is_attached_as_a_bound_value) {
  start_logging();
  const std::int64_t n = last_change();
  device_.add_song("One", "Artist", "Album", 5, "");
  // Inside a quoted SQL literal the apostrophe would end the path early.
  const std::string path = dir_.file("it's.send");
  EXPECT_EQ(db_diff(device_.db(), path, n, false), 1);
  auto file = open_library(path);
  EXPECT_EQ(number(*file, "SELECT COUNT(*) FROM songs"), 1);
}

TEST_F(db_diff_test, a_change_between_copying_steps_is_wholly_absent_and_comes_with_the_next_diff) {
  start_logging();
  const std::int64_t n = last_change();
  device_.add_song("One", "Artist", "Album", 5, "");
  // A second connection to the same library file, so that its insert is committed by another
  // writer while db_diff is still copying.
  auto other = open_library(device_.path());
  const std::string path = dir_.file("race.send");
  const int count = db_diff(device_.db(), path, n, false, [&](int step) {
    if (step == 1) {
      EXPECT_TRUE(other->exec(
          "INSERT INTO songs (song_filename, song_title) VALUES ('/late.mp3', 'Late')"));
    }
  });
  EXPECT_EQ(count, 1);
  auto file = open_library(path);
  EXPECT_EQ(strings(*file, "SELECT song_title FROM songs"), std::vector<std::string>{"One"});
  // Taken from the file's log and not from the device's, which already holds the late insert.
  // Starting the next diff at the device's last id would skip that song for good.
  const std::int64_t seen = number(*file, "SELECT MAX(cl_id) FROM change_log");
  file.reset();

  const std::string next = dir_.file("next.send");
  EXPECT_EQ(db_diff(device_.db(), next, seen, false), 1);
  auto second = open_library(next);
  EXPECT_EQ(strings(*second, "SELECT song_title FROM songs"), std::vector<std::string>{"Late"});
}

TEST(presence_test, golden_bytes_of_one_group) {
  // Numbers are written seven bits at a time, lowest first, with the top bit set while more
  // follow. 0x1234 is 4660 = 36 * 128 + 52, so 52 with the top bit gives 0xB4, then 36 is 0x24.
  // Member 1 is one byte, 300 = 2 * 128 + 44 gives 0xAC 0x02, and a 0 ends the group.
  presence_map groups{{0x1234, {1, 300}}};
  EXPECT_EQ(encode_presence(groups),
            (std::vector<std::uint8_t>{0xB4, 0x24, 0x01, 0xAC, 0x02, 0x00}));
}

TEST(presence_test, server_ids_split_into_key_and_member) {
  struct row {
    std::string id;
    std::uint32_t key, member;
  };
  // The first two ids check that a full 16-bit key and a full 32-bit member come back uncut. The
  // last three cannot be split and give 0 for both parts.
  const row rows[] = {
      {server_id(0xdeadbeef, 0xffff), 0xffff, 0xdeadbeef},
      {server_id(7, 3), 3, 7},
      {"short", 0, 0},
      {"", 0, 0},
      {"00000000zzzzzzzz000000000000zzzz", 0, 0},
  };
  for (const row& r : rows) {
    const presence_id id = split_server_id(r.id);
    EXPECT_EQ(id.key, r.key) << r.id;
    EXPECT_EQ(id.member, r.member) << r.id;
  }
}

TEST(presence_test, every_blob_the_writer_makes_reads_back) {
  presence_map groups;
  // The values lie on both sides of the points where a number needs one more byte: 127 and 128,
  // 16383 and 16384. No 0 is among them, since a 0 ends a group.
  const std::uint32_t keys[] = {1, 127, 128, 0x1234, 16383, 16384, 0xffff};
  // Reaches further than the keys: 0x1fffff is the last number of three bytes, 0x200000 the first
  // of four, and 0xffffffff takes five.
  const std::uint32_t members[] = {1, 127, 128, 300, 0x1fffff, 0x200000, 0xffffffffu};
  for (std::uint32_t k : keys)
    for (std::uint32_t m : members) groups[k].insert(m);
  const std::vector<std::uint8_t> blob = encode_presence(groups);
  presence_map back;
  ASSERT_TRUE(decode_presence(blob.data(), blob.size(), back));
  EXPECT_EQ(back, groups);
}

TEST(presence_test, malformed_blobs_are_refused_without_reading_past_the_end) {
  // In the last blob the member has five bytes, as many as a 32-bit number may need, but the fifth
  // carries seven bits where just four are left (4 * 7 + 4 = 32). Length alone would let it pass,
  // so the value has to be checked too.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0xB4},                                // cut inside the key
      {0xB4, 0x24, 0x01},                    // group without its end
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // six-byte varint
      {0x01, 0xff, 0xff, 0xff, 0xff, 0x7f},  // member above 32 bits
  };
  for (const auto& blob : bad) {
    presence_map groups;
    EXPECT_FALSE(decode_presence(blob.data(), blob.size(), groups));
  }
}

}  // namespace
}  // namespace core2
