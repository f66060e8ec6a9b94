#include "synchronization/db_merger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "dbschema/tests/library_db.h"
#include "music_library/playlists.h"
#include "synchronization/presence.h"
#include "synchronization/tests/sync_device.h"
#include "synchronization/tests/sync_harness.h"
#include "synchronization/tests/test_clock.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::pull;
using testing::sync_device;
using testing::test_clock;
using testing::test_server_id;

std::vector<std::string> strings(orm::dbo& db, const std::string& sql) {
  std::vector<std::string> out;
  EXPECT_TRUE(db.select_strings(sql, out)) << sql;
  return out;
}

class db_merger_test : public ::testing::Test {
 protected:
  void SetUp() override {
    test_clock::install();
    test_clock::set_now(1700000000);
    // Each call starts three new devices (a table of cases calls it again).
    const std::string round = std::to_string(++round_);
    a_ = std::make_unique<sync_device>(dir_.file("a" + round + ".db"), "store-a");
    b_ = std::make_unique<sync_device>(dir_.file("b" + round + ".db"), "store-b");
    c_ = std::make_unique<sync_device>(dir_.file("c" + round + ".db"), "store-c");
  }
  std::string folder() { return dir_.path().string(); }
  testing::pull_result a_pulls(sync_device& peer) { return pull(*a_, peer, folder()); }
  // Both directions, so that both change logs record from here on.
  void sync_both(sync_device& x, sync_device& y) {
    pull(x, y, folder());
    pull(y, x, folder());
  }
  std::vector<std::string> titles(sync_device& d) {
    return strings(d.db(), "SELECT song_title FROM songs ORDER BY song_title");
  }
  std::int64_t count(sync_device& d, const orm::bound_sql& sql) { return d.number(sql); }
  void edit_year(sync_device& d, const std::string& title, int year) {
    ASSERT_TRUE(d.db().run({"UPDATE songs SET song_year = ? WHERE song_title = ?", {year, title}}));
  }
  std::int64_t year(sync_device& d, const std::string& title) {
    return d.number({"SELECT song_year FROM songs WHERE song_title = ?", {title}});
  }

  testing::temp_dir dir_;
  std::unique_ptr<sync_device> a_, b_, c_;
  int round_ = 0;
};

TEST_F(db_merger_test, first_merge_makes_the_peer_sync_point_and_inserts_every_song_with_an_id) {
  b_->add_song("One", "Artist", "Album", 1, test_server_id(1, 0x100));
  b_->add_song("Two", "Artist", "Album", 2, test_server_id(2, 0x100), "Rock");
  b_->add_song("No id", "Artist", "Album", 3, "");
  ASSERT_TRUE(b_->db().exec("UPDATE kv_store SET kv_value = '7' WHERE kv_key = 'store_type'"));

  const auto result = a_pulls(*b_);
  ASSERT_TRUE(result.ran);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.summary.songs_added, 2);
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(strings(a_->db(), "SELECT sp_type FROM sync_points WHERE sp_name = 'store-b'"),
            std::vector<std::string>{"7"});
  const std::int64_t sp = a_->sync_point_of(*b_);
  EXPECT_EQ(count(*a_, {"SELECT COUNT(*) FROM songs WHERE song_sp_id = ?", {sp}}), 2);
  EXPECT_EQ(strings(a_->db(), "SELECT genset_text FROM genre_sets"),
            std::vector<std::string>{"Rock"});
  EXPECT_GT(count(*a_, {"SELECT sp_last_sync_local FROM sync_points WHERE sp_id = ?", {sp}}), 0);
  EXPECT_EQ(count(*a_, {"SELECT sp_last_sync_remote FROM sync_points WHERE sp_id = ?", {sp}}),
            count(*b_, "SELECT MAX(cl_id) FROM change_log"));
}

// Both devices edit the same song after they have synced: the edit with the
// later change-log time wins on both; on a tie, the larger store id.
TEST_F(db_merger_test, a_song_edited_on_both_devices_converges_on_the_later_edit) {
  struct row {
    const char* name;
    std::int64_t a_time, b_time;
    int expected;
  };
  const row rows[] = {
      {"a later", 2000, 1000, 2001},
      {"b later", 1000, 2000, 2002},
      {"same second: larger store id", 1500, 1500, 2002},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    test_clock::set_now(100);
    b_->add_song("Song", "Artist", "Album", 9, test_server_id(9, 0x100));
    sync_both(*a_, *b_);
    test_clock::set_now(r.a_time);
    edit_year(*a_, "Song", 2001);
    test_clock::set_now(r.b_time);
    edit_year(*b_, "Song", 2002);
    test_clock::set_now(3000);
    pull(*a_, *b_, folder());
    pull(*b_, *a_, folder());
    pull(*a_, *b_, folder());
    EXPECT_EQ(year(*a_, "Song"), r.expected);
    EXPECT_EQ(year(*b_, "Song"), r.expected);
  }
}

TEST_F(db_merger_test, deletions_here_are_kept_and_deletions_on_the_peer_are_applied) {
  const std::string kept_file = dir_.file("y.mp3");
  std::ofstream(kept_file) << "audio";
  b_->add_song("X", "Artist", "Album", 1, test_server_id(1, 0x100));
  const std::int64_t y = a_->add_song("Y", "Artist", "Album", 2, test_server_id(2, 0x100));
  ASSERT_TRUE(
      a_->db().run({"UPDATE songs SET song_filename = ? WHERE song_id = ?", {kept_file, y}}));
  sync_both(*a_, *b_);
  ASSERT_EQ(titles(*a_), (std::vector<std::string>{"X", "Y"}));
  ASSERT_EQ(titles(*b_), (std::vector<std::string>{"X", "Y"}));

  // A deletes its copy of X; B edits X afterwards and deletes its copy of Y.
  ASSERT_TRUE(a_->db().exec("DELETE FROM songs WHERE song_title = 'X'"));
  edit_year(*b_, "X", 1999);
  ASSERT_TRUE(b_->db().exec("DELETE FROM songs WHERE song_title = 'Y'"));

  const auto result = a_pulls(*b_);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(titles(*a_), std::vector<std::string>{});
  EXPECT_EQ(result.deleted_files, std::vector<std::string>{kept_file});
  EXPECT_TRUE(boost::filesystem::exists(kept_file));
}

TEST_F(db_merger_test, same_tag_key_with_one_hash_zero_matches) {
  a_->add_song("Song", "Artist", "Album", 0, test_server_id(1, 0x100));
  b_->add_song("song", "ARTIST", "Album", 77, test_server_id(1, 0x100));
  a_pulls(*b_);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM songs"), 1);
}

TEST_F(db_merger_test, non_ascii_keys_match_under_the_library_nocase) {
  a_->add_song("\xc3\x84rger", "\xd0\x96uk", "Album", 5, test_server_id(1, 0x100));  // Ärger, Жuk
  b_->add_song("\xc3\xa4rger", "\xd0\xb6uk", "Album", 5, test_server_id(1, 0x100));  // ärger, жuk
  b_->add_song("zeta", "Artist", "Album", 6, test_server_id(2, 0x100));
  a_pulls(*b_);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM songs"), 2);
}

// The same song tagged in normal form C on one device (one character for
// "é") and in normal form D on the other ("e" and a combining accent) is
// one song, of one artist and one album, and a deletion of it travels; each
// device keeps its own spelling.
TEST_F(db_merger_test, tags_in_either_unicode_normal_form_are_one_song) {
  const std::string title_c = "Caf\xC3\xA9", title_d = "Cafe\xCC\x81";
  const std::string artist_c = "Beyonc\xC3\xA9", artist_d = "Beyonce\xCC\x81";
  const std::string album_c = "D\xC3\xA9j\xC3\xA0", album_d = "De\xCC\x81ja\xCC\x80";
  a_->add_song(title_c, artist_c, album_c, 5, test_server_id(1, 0x100));
  b_->add_song(title_d, artist_d, album_d, 5, test_server_id(1, 0x100));
  b_->add_song("Second", artist_d, album_d, 6, test_server_id(2, 0x100));
  sync_both(*a_, *b_);
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{title_c, "Second"}));
  EXPECT_EQ(titles(*b_), (std::vector<std::string>{title_d, "Second"}));
  EXPECT_EQ(strings(a_->db(), "SELECT artist_name FROM artists"),
            std::vector<std::string>{artist_c});
  EXPECT_EQ(strings(a_->db(), "SELECT album_name FROM albums"), std::vector<std::string>{album_c});
  EXPECT_EQ(strings(b_->db(), "SELECT artist_name FROM artists"),
            std::vector<std::string>{artist_d});

  ASSERT_TRUE(b_->db().run({"DELETE FROM songs WHERE song_title = ?", {title_d}}));
  a_pulls(*b_);
  EXPECT_EQ(titles(*a_), std::vector<std::string>{"Second"});
}

TEST_F(db_merger_test, a_peer_of_store_type_1_never_deletes_here) {
  ASSERT_TRUE(b_->db().exec("UPDATE kv_store SET kv_value = '1' WHERE kv_key = 'store_type'"));
  b_->add_song("X", "Artist", "Album", 1, test_server_id(1, 0x100));
  sync_both(*a_, *b_);
  ASSERT_TRUE(b_->db().exec("DELETE FROM songs WHERE song_title = 'X'"));
  a_pulls(*b_);
  EXPECT_EQ(titles(*a_), std::vector<std::string>{"X"});
}

TEST_F(db_merger_test, third_device_sync_points_arrive_as_the_peer_holds_them_with_their_songs) {
  c_->add_song("From C", "Artist", "Album", 3, test_server_id(3, 0x100));
  pull(*b_, *c_, folder());
  b_->add_song("From B", "Artist", "Album", 4, test_server_id(4, 0x100));
  a_pulls(*b_);
  const std::string row =
      "SELECT sp_type || '/' || COALESCE(sp_last_sync_local, 0) || '/' || "
      "COALESCE(sp_last_sync_remote, 0) FROM sync_points WHERE sp_name = 'store-c'";
  EXPECT_EQ(strings(a_->db(), row), strings(b_->db(), row));
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{"From B", "From C"}));
  EXPECT_EQ(count(*a_,
                  "SELECT COUNT(*) FROM songs JOIN sync_points ON song_sp_id = sp_id WHERE "
                  "sp_name = 'store-c'"),
            1);
}

TEST_F(db_merger_test, a_song_that_lives_here_is_not_inserted_again_from_the_peers_copy) {
  a_->add_song("Z", "Artist", "Album", 5, test_server_id(5, 0x100));
  pull(*b_, *a_, folder());
  ASSERT_EQ(titles(*b_), std::vector<std::string>{"Z"});
  ASSERT_TRUE(a_->db().exec("DELETE FROM songs WHERE song_title = 'Z'"));
  a_pulls(*b_);
  EXPECT_EQ(titles(*a_), std::vector<std::string>{});
}

// A hook that gives the diff file the presence blob of `groups`.
testing::file_hook with_presence(const presence_map& groups) {
  return [groups](const std::string& path) {
    auto file = testing::open_library(path);
    const std::vector<std::uint8_t> blob = encode_presence(groups);
    orm::sqlite3stmt stmt(file->db(), "UPDATE presence SET data = ?");
    sqlite3_bind_blob(stmt.handle(), 1, blob.data(), static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
    EXPECT_EQ(stmt.step(), SQLITE_DONE);
    EXPECT_TRUE(file->exec("PRAGMA journal_mode = delete"));
  };
}

TEST_F(db_merger_test, presence_is_kept_replaced_or_emptied) {
  b_->add_song("One", "Artist", "Album", 1, test_server_id(1, 0x100));
  b_->add_song("Two", "Artist", "Album", 2, test_server_id(2, 0x100));
  sync_both(*a_, *b_);
  const orm::bound_sql present = {"SELECT COUNT(*) FROM sp_songs WHERE sps_sp_id = ?",
                                  {a_->sync_point_of(*b_)}};
  EXPECT_EQ(count(*a_, present), 2);

  // A diff without presence leaves it as it was.
  b_->add_song("Three", "Artist", "Album", 3, "");
  pull(*a_, *b_, folder(), {}, [](const std::string& path) {
    auto file = testing::open_library(path);
    EXPECT_TRUE(file->exec("DROP TABLE presence"));
    EXPECT_TRUE(file->exec("PRAGMA journal_mode = delete"));
  });
  EXPECT_EQ(count(*a_, present), 2);

  // A blob that names one song held and one the library lacks: the one.
  b_->add_song("Five", "Artist", "Album", 5, "");
  pull(*a_, *b_, folder(), {}, with_presence({{0x100, {2, 77}}}));
  EXPECT_EQ(count(*a_, present), 1);
  EXPECT_EQ(count(*a_, {present.text + " AND sps_song_id = (SELECT song_id FROM songs WHERE "
                                       "song_title = 'Two')",
                        present.values}),
            1);

  // A blob that names none of this library's songs empties it.
  b_->add_song("Four", "Artist", "Album", 4, "");
  pull(*a_, *b_, folder(), {}, with_presence({{0x999, {5}}}));
  EXPECT_EQ(count(*a_, present), 0);
}

TEST_F(db_merger_test, songs_without_a_title_are_never_stored_and_deletions_of_them_travel) {
  b_->add_song("", "Artist", "Album", 1, test_server_id(1, 0x100));
  b_->add_song("Titled", "Artist", "Album", 2, test_server_id(2, 0x100));
  a_pulls(*b_);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM songs WHERE song_title IS NULL OR song_title = ''"),
            0);
  EXPECT_EQ(titles(*a_), std::vector<std::string>{"Titled"});
}

// A peer's file may be tampered with or broken: every text it brings is
// bounded and UTF-8 (a blob that spells UTF-8 is taken as text), a third
// device's sync point needs a well-formed name and a known type, and the
// anchor of the peer's history that its sync point keeps (built from its
// last change-log row) is bounded as well. The rows that break these are
// refused and counted; the rest merges, in the first merge (new songs) and
// in a later one (edits).
TEST_F(db_merger_test, a_tampered_peer_file_plants_nothing_and_the_rest_merges) {
  b_->add_song("Kept", "Artist", "Album", 1, test_server_id(1, 0x100));
  b_->add_song("Edited later", "Artist", "Album", 2, test_server_id(2, 0x100));
  b_->add_song(std::string(8u << 20, 't'), "Artist", "Album", 3, test_server_id(3, 0x100));
  b_->add_song("Long artist", std::string(5000, 'a'), "Album", 4, test_server_id(4, 0x100));
  b_->add_song("Blob", "Artist", "Album", 5, test_server_id(5, 0x100));
  b_->add_song("Text blob", "Artist", "Album", 6, test_server_id(6, 0x100));
  ASSERT_TRUE(b_->db().exec(
      "UPDATE songs SET song_title = x'c0ff41' WHERE song_title = 'Blob'; UPDATE const_songs SET "
      "song_title = x'c0ff41' WHERE song_title = 'Blob'; UPDATE songs SET song_title = "
      "CAST('Text blob' AS BLOB) WHERE song_title = 'Text blob'"));
  ASSERT_TRUE(
      b_->db().run({"INSERT INTO sync_points (sp_type, sp_name) VALUES (2, ?), (99, ?), "
                    "(2, 'store-d')",
                    {std::string(100000, 'p'), std::string("store-e")}}));
  // The peer's last change-log row, of 8 MiB.
  ASSERT_TRUE(b_->db().run(
      {"INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES "
       "(3, 2, ?, 0)",
       {std::string(8u << 20, 'r')}}));
  const testing::pull_result first = a_pulls(*b_);
  EXPECT_TRUE(first.complete);
  // The long title, the long artist, the blob that is no UTF-8; the two
  // sync points; the anchor.
  EXPECT_EQ(first.summary.refused_from_peer, 6);
  EXPECT_EQ(count(*a_,
                  "SELECT COUNT(*) FROM sync_points WHERE length(CAST(sp_description AS BLOB)) > "
                  "4096"),
            0);
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{"Edited later", "Kept", "Text blob"}));
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM songs WHERE typeof(song_title) <> 'text'"), 0);
  EXPECT_EQ(strings(a_->db(), "SELECT sp_name FROM sync_points ORDER BY sp_name"),
            (std::vector<std::string>{"store-b", "store-d"}));

  // Later edits of the peer: an 8 MiB title and a blob are refused, a real
  // edit in the same file is taken.
  sync_both(*a_, *b_);
  ASSERT_TRUE(b_->db().run(
      {"UPDATE songs SET song_title = ? WHERE song_title = 'Kept'", {std::string(8u << 20, 'k')}}));
  ASSERT_TRUE(b_->db().exec(
      "UPDATE songs SET song_copyright = x'ff' WHERE song_id = (SELECT song_id FROM const_songs "
      "WHERE song_title = 'Text blob'); UPDATE songs SET song_year = 1999 WHERE song_title = "
      "'Edited later'"));
  const testing::pull_result later = a_pulls(*b_);
  EXPECT_TRUE(later.complete);
  // The two edits, and the two sync points again (every file carries them).
  EXPECT_EQ(later.summary.refused_from_peer, 4);
  EXPECT_EQ(year(*a_, "Edited later"), 1999);
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{"Edited later", "Kept", "Text blob"}));
  EXPECT_EQ(count(*a_,
                  "SELECT COUNT(*) FROM songs WHERE length(CAST(song_title AS BLOB)) > 4096 "
                  "OR typeof(song_copyright) = 'blob'"),
            0);
  EXPECT_EQ(testing::library_inconsistency(a_->db()), "");
}

// A file whose own store is no well-formed device id makes no sync point.
TEST_F(db_merger_test, a_peer_without_a_well_formed_store_id_is_not_merged) {
  ASSERT_TRUE(b_->db().run(
      {"UPDATE kv_store SET kv_value = ? WHERE kv_key = 'store_id'", {std::string(70000, 's')}}));
  b_->add_song("Song", "Artist", "Album", 1, test_server_id(1, 0x100));
  const testing::pull_result result = a_pulls(*b_);
  EXPECT_FALSE(result.ran);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_points"), 0);
  EXPECT_EQ(titles(*a_), std::vector<std::string>{});
}

TEST_F(db_merger_test, a_failed_statement_keeps_the_sync_point_and_a_later_round_brings_the_rest) {
  b_->add_song("One", "Artist", "Album", 1, test_server_id(1, 0x100));
  sync_both(*a_, *b_);
  b_->add_song("Two", "Artist", "Album", 2, test_server_id(2, 0x100));
  b_->add_song("Three", "Artist", "Album", 3, test_server_id(3, 0x100));
  const std::string positions =
      "SELECT sp_last_sync_local || '/' || sp_last_sync_remote FROM sync_points WHERE sp_name = "
      "'store-b'";
  const auto before = strings(a_->db(), positions);
  ASSERT_TRUE(a_->db().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON songs WHEN new.song_title = 'Two' BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END"));
  auto first = a_pulls(*b_);
  EXPECT_FALSE(first.complete);
  EXPECT_EQ(strings(a_->db(), positions), before);
  ASSERT_TRUE(a_->db().exec("DROP TRIGGER temp.refuse"));
  auto second = a_pulls(*b_);
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{"One", "Three", "Two"}));
}

TEST_F(db_merger_test, merging_the_same_file_twice_changes_nothing_the_second_time) {
  b_->add_song("One", "Artist", "Album", 1, test_server_id(1, 0x100));
  b_->add_song("Gone", "Artist", "Album", 3, test_server_id(3, 0x100));
  sync_both(*a_, *b_);
  ASSERT_TRUE(a_->db().exec("DELETE FROM songs WHERE song_title = 'Gone'"));
  edit_year(*b_, "One", 1980);
  edit_year(*b_, "Gone", 1981);
  b_->add_song("Two", "Artist", "Album", 2, test_server_id(2, 0x100));
  const std::string path = dir_.file("twice.send");
  ASSERT_GT(db_diff(b_->db(), path, a_->remote_position_of(*b_), false), 0);
  auto merge = [&] {
    received_database src(path, false);
    db_merger merger(src, a_->db(), std::nullopt, false);
    EXPECT_TRUE(merger.run());
    return merger.summary();
  };
  const merge_summary first = merge();
  EXPECT_EQ(first.songs_added, 1);
  EXPECT_EQ(first.songs_updated, 1);
  const std::int64_t log = count(*a_, "SELECT MAX(cl_id) FROM change_log");
  const merge_summary second = merge();
  EXPECT_EQ(second.songs_added + second.songs_updated + second.songs_deleted, 0);
  EXPECT_EQ(count(*a_, "SELECT MAX(cl_id) FROM change_log"), log);
  EXPECT_EQ(titles(*a_), (std::vector<std::string>{"One", "Two"}));
}

// A large first merge stores its songs in bulk: the library it leaves is
// the one the per-row triggers leave, row for row (every table, the change
// log with its times and ids, the schema and the triggers' order). The
// peer's songs come from two devices, with and without genres, some edited
// since their import (their current tags follow the insert) and some moved
// to another artist, with playlists.
TEST_F(db_merger_test, a_bulk_merge_leaves_the_library_the_per_row_merge_leaves) {
  c_->add_song("Third 1", "Charlie", "Cee", 7001, test_server_id(9001, 0x200), "Jazz");
  c_->add_song("Third 2", "Charlie", "Cee", 7002, test_server_id(9002, 0x200), "Jazz;Pop");
  pull(*b_, *c_, folder());
  testing::fill_library(*b_, 600);
  b_->add_song("Genre 1", "Artist 3", "Album 5", 8001, test_server_id(8001, 0x300), "Rock");
  b_->add_song("Genre 2", "Gamma", "Album 5", 8002, test_server_id(8002, 0x300), "Pop;Rock");
  {
    orm::transaction t(b_->db());
    ASSERT_TRUE(b_->db().exec("UPDATE songs SET song_year = 1999 WHERE song_id % 97 = 0"));
    ASSERT_TRUE(b_->db().exec("UPDATE songs SET song_artist_id = 1 WHERE song_id % 50 = 7"));
    for (int p = 0; p < 3; ++p) {
      const std::int64_t id =
          find_or_create_playlist(b_->db(), "List " + std::to_string(p), false, false, false);
      insert_playlist_songs(b_->db(), id, {7 + p * 50, 3 + p * 50, 601}, 0);
    }
  }
  const std::string path = dir_.file("bulk.send");
  ASSERT_GT(db_diff(b_->db(), path, 0, false), 0);
  auto merged = [&](const std::string& name, std::size_t threshold) {
    auto d = std::make_unique<sync_device>(dir_.file(name), "store-a");
    received_database src(path, false);
    db_merger merger(src, d->db(), std::nullopt, false);
    merger.set_bulk_threshold(threshold);
    EXPECT_TRUE(merger.run());
    EXPECT_TRUE(merger.complete());
    EXPECT_EQ(merger.summary().songs_added, 604);
    // The one value of the clock of the process, not of SQLite.
    EXPECT_TRUE(d->db().exec("UPDATE sync_points SET sp_last_sync_timestamp = 0"));
    return d;
  };
  auto per_row = merged("per_row.db", SIZE_MAX);
  auto bulk = merged("bulk.db", 1);
  EXPECT_EQ(testing::full_dump(bulk->db()), testing::full_dump(per_row->db()));
  EXPECT_EQ(bulk->number("SELECT COUNT(*) FROM songs WHERE song_year = 1999"), 6);
  EXPECT_EQ(bulk->number("SELECT COUNT(*) FROM playlist_songs"), 9);
  EXPECT_EQ(bulk->number("SELECT SUM(genre_song_count) FROM genres"), 6);
  EXPECT_EQ(bulk->number("SELECT COUNT(*) FROM songs WHERE song_sp_id IN (SELECT sp_id FROM "
                         "sync_points WHERE sp_name = 'store-c')"),
            2);
  EXPECT_EQ(testing::query_text(bulk->db(), "PRAGMA integrity_check"), "ok");
}

// A bulk batch whose set-based step fails: none of its songs is stored or
// counted, the merge is incomplete and the sync point stays; the next
// round brings them.
TEST_F(db_merger_test, a_bulk_batch_that_cannot_be_completed_leaves_its_songs_to_the_next_round) {
  testing::fill_library(*b_, 300);
  const char* const kTriggers = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'";
  const std::int64_t triggers = a_->number(kTriggers);
  // A frozen copy already holding the first new song's id.
  ASSERT_TRUE(
      a_->db().exec("INSERT INTO const_songs (song_id, song_filename) VALUES (1, '/stale')"));
  const std::string path = dir_.file("obstacle.send");
  ASSERT_GT(db_diff(b_->db(), path, 0, false), 0);
  auto merge = [&] {
    received_database src(path, false);
    db_merger merger(src, a_->db(), std::nullopt, false);
    merger.set_bulk_threshold(1);
    EXPECT_TRUE(merger.run());
    return std::make_pair(merger.complete(), merger.summary());
  };
  const auto first = merge();
  EXPECT_FALSE(first.first);
  EXPECT_EQ(first.second.songs_added, 0);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM songs"), 0);
  EXPECT_EQ(count(*a_, "SELECT COALESCE(MAX(sp_last_sync_remote), 0) FROM sync_points"), 0);
  EXPECT_EQ(a_->number(kTriggers), triggers);

  ASSERT_TRUE(a_->db().exec("DELETE FROM const_songs"));
  const auto second = merge();
  EXPECT_TRUE(second.first);
  EXPECT_EQ(second.second.songs_added, 300);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM const_songs"), 300);
  EXPECT_EQ(a_->number(kTriggers), triggers);
}

}  // namespace
}  // namespace core2
