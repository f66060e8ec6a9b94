// The bulk insert of songs against the per-row triggers: the same rows
// into two copies of one library, one with the triggers firing per row and
// one through bulk_song_insert, must leave identical files.
#include "dbschema/bulk_song_insert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbschema/tests/library_db.h"
#include "dbschema/triggers.h"
#include "orm/transaction.h"

namespace core2 {
namespace {

// Three artists, five albums, three genres in three genre sets, two
// artworks, two sync points; a few songs already stored, so that the batch
// adds to counters, to existing artist-album pairs and to an album that is
// remote as a whole (album 2), and makes another one whole remote
// (album 3, only remote songs).
const char* const kLibrary[] = {
    "INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (1, 5, 'phone'), (2, 1, 'laptop')",
    "INSERT INTO artists (artist_id, artist_name) VALUES (1, 'Alpha'), (2, 'Beta'), (3, 'Gamma')",
    "INSERT INTO albums (album_id, album_name) VALUES (1, 'Xray'), (2, 'Yankee'), (3, 'Zulu'), "
    "(4, 'Whiskey'), (5, 'Victor')",
    "INSERT INTO genres (genre_id, genre_name) VALUES (1, 'Rock'), (2, 'Pop'), (3, 'Jazz')",
    "INSERT INTO genre_sets (genset_id, genset_text) VALUES (1, 'Rock'), (2, 'Pop;Rock'), (3, "
    "'Jazz;Pop')",
    "INSERT INTO gss VALUES (1, 1), (2, 2), (2, 1), (3, 3), (3, 2)",
    "INSERT INTO artworks (artwork_id, artwork_filename) VALUES (1, 'a.jpg'), (2, 'b.jpg')",
    "INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id, song_genset_id, "
    "song_sp_id) VALUES ('/o1', 'Old 1', 1, 2, 1, 1), ('/o2', 'Old 2', 2, 2, 2, 2), ('/o3', "
    "'Old 3', 2, 1, NULL, NULL)",
};

orm::sql_value or_null(int value) { return value == 0 ? orm::sql_value(nullptr) : value; }

// The batch: every mix of artist (or none), album (or none), device (local
// or one of two), genre set (or none) and artwork (or none) that the
// counters tell apart.
std::vector<orm::bound_sql> batch(int songs) {
  std::vector<orm::bound_sql> rows;
  for (int i = 0; i < songs; ++i) {
    const int artist = i % 5 == 4 ? 0 : 1 + i % 3;
    const int album = i % 7 == 6 ? 0 : 1 + i % 5;
    const int point = album == 3 || i % 6 == 0 ? 1 + i % 2 : 0;
    const int genset = i % 4;
    const int artwork = i % 3;
    rows.push_back(
        {"INSERT INTO songs (song_filename, song_title, song_content_hash, "
         "song_server_id, song_artist_id, song_album_id, song_genset_id, song_sp_id, "
         "song_artwork_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {"/new/" + std::to_string(i), "New " + std::to_string(i), 1000 + i,
          "S" + std::to_string(i), or_null(artist), or_null(album), or_null(genset), or_null(point),
          or_null(artwork)}});
  }
  return rows;
}

class bulk_song_insert_test : public ::testing::Test {
 protected:
  std::unique_ptr<testing::standalone_dbo> library(const std::string& name) {
    auto db = testing::open_standalone(dir_.file(name));
    EXPECT_TRUE(db_schema::create(*db, std::string("store"), 2));
    for (const char* sql : kLibrary) EXPECT_TRUE(db->exec(sql)) << sql;
    return db;
  }

  testing::temp_dir dir_;
};

TEST_F(bulk_song_insert_test, LeavesTheSameLibraryAsThePerRowTriggers) {
  for (int songs : {1, 2, 7, 211}) {
    SCOPED_TRACE(songs);
    const std::string n = std::to_string(songs);
    auto per_row = library("per_row" + n + ".db");
    auto bulk = library("bulk" + n + ".db");
    const std::vector<std::string> schema = testing::schema_lines(*bulk);
    {
      orm::transaction t(*per_row);
      for (const orm::bound_sql& sql : batch(songs)) ASSERT_TRUE(per_row->run(sql)) << sql.text;
    }
    {
      orm::transaction t(*bulk);
      bulk_song_insert insert(*bulk);
      ASSERT_TRUE(insert.active());
      for (const orm::bound_sql& sql : batch(songs)) ASSERT_TRUE(bulk->run(sql)) << sql.text;
      ASSERT_TRUE(insert.finish());
    }
    EXPECT_EQ(testing::full_dump(*bulk, false), testing::full_dump(*per_row, false));
    // The triggers' texts are the stored ones, byte for byte.
    std::vector<std::string> now = testing::schema_lines(*bulk), before = schema;
    std::sort(now.begin(), now.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(now, before);
    EXPECT_EQ(testing::query_text(*bulk, "PRAGMA integrity_check"), "ok");
  }
}

// The triggers are back after the batch: the next song, stored plainly,
// fires them.
TEST_F(bulk_song_insert_test, TheNextInsertFiresTheTriggersAgain) {
  auto db = library("next.db");
  {
    orm::transaction t(*db);
    bulk_song_insert insert(*db);
    for (const orm::bound_sql& sql : batch(3)) ASSERT_TRUE(db->run(sql));
  }  // finished by its end
  ASSERT_TRUE(db->run(batch(4).back()));
  EXPECT_EQ(testing::query_int(*db, "SELECT COUNT(*) FROM const_songs"), 7);
  EXPECT_EQ(testing::query_text(*db, "SELECT kv_value FROM kv_store WHERE kv_key = 'song_count'"),
            "7");
}

// The library never lacks its triggers, on the writing connection too
// (they are only off on it), and another connection reads the state before
// the transaction until the commit.
TEST_F(bulk_song_insert_test, AReaderSeesTheTriggersThroughout) {
  auto db = library("reader.db");
  auto reader = testing::open_standalone(dir_.file("reader.db"));
  const char* const kTriggers = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'";
  const std::int64_t triggers = testing::query_int(*reader, kTriggers);
  ASSERT_EQ(triggers, static_cast<std::int64_t>(sizeof schema_sql::triggers /
                                                sizeof schema_sql::triggers[0]));
  orm::transaction t(*db);
  bulk_song_insert insert(*db);
  ASSERT_TRUE(insert.active());
  EXPECT_EQ(testing::query_int(*db, kTriggers), triggers);
  for (const orm::bound_sql& sql : batch(5)) ASSERT_TRUE(db->run(sql));
  EXPECT_EQ(testing::query_int(*reader, kTriggers), triggers);
  EXPECT_EQ(testing::query_int(*reader, "SELECT COUNT(*) FROM songs"), 3);
  ASSERT_TRUE(insert.finish());
  ASSERT_TRUE(t.commit());
  EXPECT_EQ(testing::query_int(*reader, kTriggers), triggers);
  EXPECT_EQ(testing::query_int(*reader, "SELECT COUNT(*) FROM const_songs"), 8);
}

// A failure of the set-based work takes the batch back and leaves the
// triggers and the transaction as they were.
TEST_F(bulk_song_insert_test, AFailureTakesTheBatchBackWithTheTriggersInPlace) {
  auto db = library("failure.db");
  const std::vector<std::string> schema = testing::schema_lines(*db);
  orm::transaction t(*db);
  // A frozen copy already holding the id of the batch's first song makes
  // the copy step fail.
  ASSERT_TRUE(db->exec("INSERT INTO const_songs (song_id, song_filename) VALUES (4, '/x')"));
  bulk_song_insert insert(*db);
  ASSERT_TRUE(insert.active());
  for (const orm::bound_sql& sql : batch(5)) ASSERT_TRUE(db->run(sql));
  EXPECT_FALSE(insert.finish());
  EXPECT_FALSE(db->is_autocommit());
  EXPECT_EQ(testing::query_int(*db, "SELECT COUNT(*) FROM songs"), 3);
  EXPECT_EQ(testing::schema_lines(*db), schema);
  // The connection's triggers are on again: a song stored plainly gets
  // its frozen copy and is counted.
  ASSERT_TRUE(db->exec("DELETE FROM const_songs WHERE song_id = 4"));
  ASSERT_TRUE(db->run(batch(1).back()));
  EXPECT_EQ(testing::query_int(*db, "SELECT COUNT(*) FROM const_songs"), 4);
  EXPECT_EQ(testing::query_text(*db, "SELECT kv_value FROM kv_store WHERE kv_key = 'song_count'"),
            "4");
  ASSERT_TRUE(t.commit());
}

// A library whose insert triggers are not this version's is left alone:
// the caller's inserts fire them.
TEST_F(bulk_song_insert_test, ForeignInsertTriggersKeepThePerRowPath) {
  auto db = library("foreign.db");
  ASSERT_TRUE(db->exec("CREATE TRIGGER extra_trigger AFTER INSERT ON songs BEGIN SELECT 1; END"));
  const std::vector<std::string> schema = testing::schema_lines(*db);
  orm::transaction t(*db);
  bulk_song_insert insert(*db);
  EXPECT_FALSE(insert.active());
  EXPECT_EQ(testing::schema_lines(*db), schema);
  EXPECT_TRUE(insert.finish());
}

}  // namespace
}  // namespace core2
