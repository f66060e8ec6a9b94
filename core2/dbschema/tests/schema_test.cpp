/*
 * Holds a newly built library against a golden text of its schema, its exact starting rows and its
 * constraints, and then passes the row records through the orm layer against the same tables.
 * Tests on the library_test fixture find a created library in db_; the plain and failing builds
 * open databases of their own, since they must begin empty. The golden lines have the form
 * type|name|table|sql and serve the full schema, the plain schema and the single texts alike. Many
 * expected counters are the work of triggers, so a check is only right after the inserts before
 * it, and later statements name rows by the ids 1 and 2 that those inserts received.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbschema/artwork.h"
#include "dbschema/db_schema.h"
#include "dbschema/joined_rows.h"
#include "dbschema/kv_store.h"
#include "dbschema/playlist.h"
#include "dbschema/recognized_song.h"
#include "dbschema/song.h"
#include "dbschema/song_listen.h"
#include "dbschema/song_upload.h"
#include "dbschema/song_with_tag.h"
#include "dbschema/sp_song.h"
#include "dbschema/tests/library_db.h"
#include "dbschema/triggers.h"
#include "orm/schema_builder.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

using testing::library_test;
using testing::open_standalone;
using testing::query_int;
using testing::query_text;
using testing::schema_lines;

// A file that cannot be read is reported by EXPECT_TRUE, which does not stop the caller: the list
// is then empty and the comparisons made with it fail too. The lines keep the order of the file,
// and the schema tests need that, because they compare whole lists position by position.
std::vector<std::string> golden_schema() {
  std::ifstream in(std::string(HV_TEST_DATA_DIR) + "/new_library_schema.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using SchemaTest = library_test;

TEST_F(SchemaTest, NewLibraryHasExactlyTheGoldenSchema) {
  EXPECT_EQ(schema_lines(*db_), golden_schema());
  EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 28);
  EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 37);
  // SQLite makes indexes of its own for UNIQUE and PRIMARY KEY constraints and stores them with a
  // NULL sql. The condition leaves them out, so 30 counts those made by a CREATE INDEX statement.
  EXPECT_EQ(number("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql NOT NULL"), 30);
}

TEST_F(SchemaTest, NewLibraryStartsWithItsRows) {
  const std::map<std::string, std::string> expected = {
      {"schema", "1.013"},
      {"song_count", "0"},
      {"store_id", "test-store"},
      {"store_type", "2"},
      {"sync_compat_list", "1.012 1.011 1.010 1.009"},
  };
  // The whole map is compared, so a key too many fails just as a wrong value does.
  EXPECT_EQ(kv_store_snapshot(*db_).values(), expected);
  // The snapshot gives every value as a string and cannot show how it is stored. The counter has
  // to be text in the table itself, hence the separate question.
  EXPECT_EQ(text("SELECT typeof(kv_value) FROM kv_store WHERE kv_key = 'song_count'"), "text");
  // The description is read through typeof because it is NULL: joining a NULL with || would make
  // the whole text NULL and hide the other five columns.
  EXPECT_EQ(text("SELECT cl_id || ',' || cl_object_type || ',' || cl_operation || ',' || "
                 "cl_rowid || ',' || cl_rowid_related || ',' || typeof(cl_description) "
                 "FROM change_log"),
            "1,-1,-1,-1,-1,null");
  EXPECT_EQ(number("SELECT count(*) FROM change_log"), 1);
  EXPECT_EQ(texts("SELECT locale FROM android_metadata"), std::vector<std::string>{"en_US"});
  for (const char* table :
       {"genres", "genre_sets", "songs", "const_songs", "artists", "albums", "playlists",
        "sync_points", "deleted_server_songs", "song_uploads", "song_listens", "recognized_songs",
        "artworks", "object_flags", "events", "sp_songs", "gss", "playlist_songs", "alar"}) {
    EXPECT_EQ(number(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
}

// The 1 for songs also shows that the query does find an index by its name, so the 0 for
// const_songs means a real absence and not a misspelt search.
TEST_F(SchemaTest, OnlySongsKeepATitleIndex) {
  const std::string sql = "SELECT count(*) FROM sqlite_master WHERE name = ";
  EXPECT_EQ(number(sql + "'songs_song_title_nocase_index'"), 1);
  EXPECT_EQ(number(sql + "'const_songs_song_title_nocase_index'"), 0);
}

// The trigger texts are built with the named codes; what they must give is
// the text every stored library holds. Each text is compared, byte for
// byte, with the golden schema's line of its name (SQLite stores a trigger
// without its final ';').
TEST(TriggerTextTest, EveryTextIsTheOneStoredLibrariesHold) {
  std::map<std::string, std::string> stored;  // name -> sql
  for (const std::string& line : golden_schema()) {
    // Cuts type|name|table|sql at its first three bars only, since the sql may hold || itself. For
    // "index|a|b|CREATE" name_at is 6, table_at 8 and sql_at 10; the name is then 8 - 1 - 6 = 1
    // character long and the sql is all that follows position 10.
    const std::size_t name_at = line.find('|') + 1;
    const std::size_t table_at = line.find('|', name_at) + 1;
    const std::size_t sql_at = line.find('|', table_at) + 1;
    stored[line.substr(name_at, table_at - 1 - name_at)] = line.substr(sql_at);
  }
  std::vector<const char*> texts(std::begin(schema_sql::triggers), std::end(schema_sql::triggers));
  texts.push_back(schema_sql::alar_table);
  texts.push_back(schema_sql::alar_album_index);
  texts.push_back(schema_sql::artist_lookup_index);
  texts.push_back(schema_sql::album_lookup_index);
  texts.push_back(schema_sql::unconfirmed_runs_table);
  texts.push_back(schema_sql::unconfirmed_field_times_table);
  texts.push_back(schema_sql::unconfirmed_namings_table);
  // 37 triggers, the same number the golden library has, and the seven table and index texts added
  // above. Without this check a trigger dropped from the array would go unnoticed, because the
  // loop looks only at the texts it is given.
  ASSERT_EQ(texts.size(), 44u);
  for (const char* text : texts) {
    std::string sql(text);
    if (sql.back() == ';') sql.pop_back();
    // "CREATE TRIGGER <name> ...", "CREATE TABLE <name> ...", "CREATE INDEX <name> ..."
    const std::size_t name_at = sql.find(' ', sql.find(' ') + 1) + 1;
    // The name lies between the second and the third space: in "CREATE TABLE alar (" it starts at
    // 13, the next space is at 17, so 4 characters are taken. A text with one more word before the
    // name, such as CREATE UNIQUE INDEX, would give the wrong word here.
    const std::string name = sql.substr(name_at, sql.find(' ', name_at) - name_at);
    // This must come before stored[name], which would insert an empty text for an unknown name and
    // report a difference instead of a missing entry.
    ASSERT_EQ(stored.count(name), 1u) << name;
    EXPECT_EQ(sql, stored[name]) << name;
  }
}

TEST(SchemaPlainTest, HasTheTablesButNoTriggersSeedOrStoreRows) {
  testing::temp_dir dir;
  auto db = open_standalone(dir.file("diff.db"));
  ASSERT_TRUE(db_schema::create_plain(*db));

  // The plain schema is the golden one less some lines, in the same order. "trigger|" is matched
  // at the start of the line only; "|alar|" and "|song_edits|" match the name or the table column,
  // so the indexes of those tables go too; "|unconfirmed_" is left open at its end to match every
  // name with that beginning.
  std::vector<std::string> expected;
  for (const std::string& line : golden_schema()) {
    // The user's song edits speak of this device's files, the unconfirmed
    // runs of its clock: no diff carries them.
    if (line.rfind("trigger|", 0) != 0 && line.find("|alar|") == std::string::npos &&
        line.find("|song_edits|") == std::string::npos &&
        line.find("|unconfirmed_") == std::string::npos &&
        line.find("_lookup_index|") == std::string::npos) {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(schema_lines(*db), expected);
  // create_plain is given no store id or type, so store_id and store_type are absent here, while
  // the other three rows equal those of a full library.
  const std::map<std::string, std::string> rows = {
      {"schema", "1.013"},
      {"song_count", "0"},
      {"sync_compat_list", "1.012 1.011 1.010 1.009"},
  };
  EXPECT_EQ(kv_store_snapshot(*db).values(), rows);
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM change_log"), 0);

  // No trigger: a song changes no counter and writes no log.
  ASSERT_TRUE(db->exec("INSERT INTO artists (artist_name) VALUES ('Alpha')"));
  // The sync point carries a time of last synchronisation, so the empty log below holds for a
  // library with such a mark as well.
  ASSERT_TRUE(db->exec("INSERT INTO sync_points (sp_name, sp_last_sync_local) VALUES ('p', 5)"));
  ASSERT_TRUE(db->exec("INSERT INTO songs (song_filename, song_artist_id) VALUES ('/a.mp3', 1)"));
  // In a full library the song just added would make this 1, give const_songs a copy and raise
  // song_count. Here each of them must stay at its start.
  EXPECT_EQ(query_int(*db, "SELECT artist_song_count FROM artists"), 0);
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM change_log"), 0);
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM const_songs"), 0);
  EXPECT_EQ(query_text(*db, "SELECT kv_value FROM kv_store WHERE kv_key = 'song_count'"), "0");
}

// A build that fails part-way leaves the file as it was and says so.
TEST(SchemaCreateFailureTest, NothingIsLeftBehindAndTheAnswerIsFalse) {
  // Each before statement succeeds by itself and only makes the later build fail: the first takes
  // the name events, the second caps the database at 8 pages. SQLite keeps that cap for the
  // connection, not in the file, so create has to run on the same db.
  struct {
    const char* name;
    const char* before;  // run on the empty database first
  } cases[] = {
      {"a table of the same name exists", "CREATE TABLE events (x INTEGER)"},
      {"the database is full", "PRAGMA max_page_count = 8"},
  };
  enable_error_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temp_dir dir;
    auto db = open_standalone(dir.file("harmovanta.db"));
    ASSERT_TRUE(db->exec(c.before));
    const std::vector<std::string> before = schema_lines(*db);

    ::testing::internal::CaptureStderr();
    // Between the start of the capture and the call that ends it only EXPECT is used: an ASSERT
    // that failed here would leave the test with stderr still captured.
    EXPECT_FALSE(db_schema::create(*db, std::string("id"), 2));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: db_schema::create: failed"),
              std::string::npos);
    EXPECT_EQ(schema_lines(*db), before);
    // A database out of autocommit would still have the failed build's transaction open, and later
    // statements would silently join it.
    EXPECT_TRUE(db->is_autocommit());
  }
}

TEST_F(SchemaTest, TableConstraints) {
  exec("INSERT INTO artists (artist_name) VALUES ('Alpha')");
  exec("INSERT INTO genres (genre_name) VALUES ('Rock')");
  exec("INSERT INTO genre_sets (genset_text) VALUES ('Rock')");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Mix')");
  exec("INSERT INTO sync_points (sp_name) VALUES ('phone')");
  exec("INSERT INTO object_flags VALUES (3, 1, 1)");
  exec("INSERT INTO albums (album_name) VALUES ('Same')");
  exec("INSERT INTO songs (song_filename, song_artist_id, song_genset_id) VALUES ('/a.mp3', 1, 1)");
  // The cases run in order on one database that holds the rows inserted above. Album names may
  // repeat, the other names may not. The object_flags case differs from the existing row (3, 1, 1)
  // only in its flags, so the first two columns together are the key; the kv_store case meets the
  // schema row that creation wrote.
  struct {
    const char* sql;
    bool accepted;
  } cases[] = {
      {"INSERT INTO albums (album_name) VALUES ('Same')", true},
      {"INSERT INTO artists (artist_name) VALUES ('Alpha')", false},
      {"INSERT INTO genres (genre_name) VALUES ('Rock')", false},
      {"INSERT INTO genre_sets (genset_text) VALUES ('Rock')", false},
      {"INSERT INTO playlists (playlist_name) VALUES ('Mix')", false},
      {"INSERT INTO sync_points (sp_name) VALUES ('phone')", false},
      {"INSERT INTO kv_store VALUES ('schema', 'x')", false},
      {"INSERT INTO object_flags VALUES (3, 1, 2)", false},
      {"INSERT INTO songs (song_filename) VALUES (NULL)", false},
      {"INSERT INTO artworks (artwork_filename) VALUES (NULL)", false},
      {"DELETE FROM artists WHERE artist_id = 1", false},     // a song names it
      {"DELETE FROM genre_sets WHERE genset_id = 1", false},  // a song names it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db_->exec(c.sql).ok(), c.accepted) << c.sql;
  }
  // Row ids of deleted rows are never used again.
  exec("INSERT INTO artworks (artwork_filename) VALUES ('a.jpg')");
  // Emptying the table is what makes the check tell: without AUTOINCREMENT SQLite would number the
  // next row from the highest id present and give 1 again, while here b.jpg must get 2.
  exec("DELETE FROM artworks");
  exec("INSERT INTO artworks (artwork_filename) VALUES ('b.jpg')");
  EXPECT_EQ(number("SELECT artwork_id FROM artworks"), 2);
}

// The count of an artwork is the triggers' alone: what a record carries is
// never written, so a stale record cannot set it to 0.
TEST_F(SchemaTest, ArtworkSongCountIsLeftToTheTriggers) {
  EXPECT_EQ(artwork::table().insert_sql(), "INSERT INTO artworks(artwork_filename) VALUES (?)");
  EXPECT_EQ(artwork::table().update_sql(),
            "UPDATE artworks SET artwork_filename=? WHERE artwork_id=?");

  artwork cover;
  cover.artwork_filename = "cover.jpg";
  // A value that differs from the column's 0, so that writing it by mistake would show in the
  // count read below.
  cover.artwork_song_count = 7;
  {
    orm::transaction t(*db_);
    ASSERT_TRUE(db_->insert(cover));
  }
  EXPECT_EQ(number("SELECT artwork_song_count FROM artworks"), 0);

  // Read while the count is still 0. The song inserted next raises the row to 1, and the record
  // keeps its old 0 until it is written back.
  artwork stale;
  ASSERT_TRUE(db_->select("SELECT * FROM artworks", stale));
  exec("INSERT INTO songs (song_filename, song_artwork_id) VALUES ('/a.mp3', 1)");
  EXPECT_EQ(number("SELECT artwork_song_count FROM artworks"), 1);

  stale.artwork_filename = "renamed.jpg";
  {
    orm::transaction t(*db_);
    ASSERT_TRUE(db_->update(stale));
  }
  // One text checks both halves: the new name was written, and the 1 was not replaced by the
  // record's 0.
  EXPECT_EQ(text("SELECT artwork_filename || ':' || artwork_song_count FROM artworks"),
            "renamed.jpg:1");
}

// Each row record writes and reads its table through the row layer.
TEST_F(SchemaTest, RowRecordsRoundTrip) {
  artist singer;
  singer.artist_name = "Alpha";
  album record;
  record.album_name = "Xray";
  artwork cover;
  cover.artwork_filename = "x.jpg";
  sync_point phone(5);
  phone.sp_name = "phone";
  phone.sp_data = "data";
  phone.sp_description = "description";
  song s;
  s.song_filename = "/music/one.mp3";
  s.song_title = "One";
  // Larger than 2147483647, the highest signed 32-bit value, so a size narrowed to 32 signed bits
  // on its way in or out would come back negative. The hash below is negative for the opposite
  // reason: its sign has to survive.
  s.song_filesize = 4000000000u;
  s.song_content_hash = -5;
  s.composer = "not stored";
  {
    orm::transaction t(*db_);
    ASSERT_TRUE(db_->insert(singer));
    ASSERT_TRUE(db_->insert(record));
    ASSERT_TRUE(db_->insert(cover));
    ASSERT_TRUE(db_->insert(phone));
    // The four referenced records are inserted first, because their ids come from those inserts
    // and the song's row has to hold them.
    s.set_artist(*db_, &singer, true);
    s.set_album(*db_, &record, true);
    s.set_artwork(*db_, &cover, true);
    s.song_sync_point.set(*db_, &phone, true);
    ASSERT_TRUE(db_->insert(s));
  }
  // The insert writes the new row id back into the record.
  EXPECT_EQ(s.song_id, 1);

  song read;
  ASSERT_TRUE(db_->select("SELECT * FROM songs", read));
  EXPECT_EQ(read.song_filename, "/music/one.mp3");
  EXPECT_EQ(read.song_filesize, 4000000000u);
  EXPECT_EQ(read.song_content_hash, -5);
  EXPECT_EQ(read.song_track, -1);
  EXPECT_TRUE(read.composer.empty());
  // SELECT * FROM songs brings only the artist's key. The record is fetched when get_artist is
  // called, so this check has to stand before that call.
  EXPECT_FALSE(read.song_artist.loaded());
  ASSERT_NE(read.get_artist(), nullptr);
  EXPECT_EQ(read.get_artist()->artist_name, "Alpha");
  ASSERT_NE(read.get_album(), nullptr);
  // The album was inserted before any song existed. A 1 here shows that the getter reads the row
  // as the triggers have left it since, and not the record inserted above.
  EXPECT_EQ(read.get_album()->album_song_count, 1);
  ASSERT_NE(read.get_sync_point(), nullptr);
  EXPECT_EQ(read.get_sync_point()->sp_data, "data");
  EXPECT_EQ(read.get_sync_point()->sp_description, "description");
  EXPECT_EQ(read.get_genre_set(), nullptr);
  ASSERT_NE(read.get_artwork(), nullptr);
  EXPECT_EQ(read.get_artwork()->artwork_song_count, 1);

  // Nothing in this test writes to const_songs; the row is the copy that a trigger made when the
  // song was inserted.
  const_song copy;
  ASSERT_TRUE(db_->select("SELECT * FROM const_songs", copy));
  EXPECT_EQ(copy.song_id, 1);
  EXPECT_EQ(copy.song_title, "One");

  song_upload upload;
  upload.su_song.set(*db_, &read, false);
  recognized_song heard;
  heard.rs_server_id = "srv";
  heard.rs_longitude = 12.5;
  song_listen listen;
  listen.listen_server_id = "srv";
  listen.listen_mode = "m";
  listen.listen_source = "s";
  listen.listen_action = "a";
  sp_song at_phone;
  at_phone.sps_song.set(*db_, &read, false);
  at_phone.sps_sp.set(*db_, &phone, false);
  {
    orm::transaction t(*db_);
    ASSERT_TRUE(db_->insert(upload));
    ASSERT_TRUE(db_->insert(heard));
    ASSERT_TRUE(db_->insert(listen));
    ASSERT_TRUE(db_->insert(at_phone));
  }
  song_upload upload_read;
  ASSERT_TRUE(db_->select("SELECT * FROM song_uploads", upload_read));
  // The start time was never set, so the row carries the -1 that stands for none.
  EXPECT_EQ(upload_read.su_start_time, -1);
  ASSERT_NE(upload_read.su_song.get(), nullptr);
  EXPECT_EQ(upload_read.su_song.get()->song_title, "One");
  recognized_song heard_read;
  ASSERT_TRUE(db_->select("SELECT * FROM recognized_songs", heard_read));
  EXPECT_EQ(heard_read.rs_longitude, 12.5);
  EXPECT_EQ(heard_read.rs_date, 0);
  EXPECT_GT(number("SELECT listen_date FROM song_listens"), 0);  // stamped
  EXPECT_EQ(number("SELECT count(*) FROM sp_songs WHERE sps_song_id = 1 AND sps_sp_id = 1"), 1);
  {
    orm::transaction t(*db_);
    orm::row_remover<sp_song> remover(db_->db());
    // In SQLite a DELETE that matches no row also ends with SQLITE_DONE. The result shows only
    // that the statement ran; the count after it proves the row is gone.
    EXPECT_EQ(remover.remove(at_phone), SQLITE_DONE);
  }
  EXPECT_EQ(number("SELECT count(*) FROM sp_songs"), 0);

  // A joined row takes the computed columns; a plain row keeps -1.
  album_with_artwork joined;
  // The aliases have to equal the names of the record's extra fields, since columns are matched by
  // name. LEFT JOIN would keep an album without songs, and GROUP BY gives one row per album, which
  // is why the other tables' columns stand inside aggregates.
  ASSERT_TRUE(db_->select(
      "SELECT albums.*, max(artworks.artwork_filename) AS artwork_filename, "
      "min(songs.song_artist_id) AS artist_id, group_concat(DISTINCT artists.artist_name) AS "
      "computed_artist_name FROM albums LEFT JOIN songs ON songs.song_album_id = albums.album_id "
      "LEFT JOIN artworks ON songs.song_artwork_id = artworks.artwork_id LEFT JOIN artists ON "
      "songs.song_artist_id = artists.artist_id GROUP BY albums.album_id",
      joined));
  EXPECT_EQ(joined.album_name, "Xray");
  EXPECT_EQ(joined.artwork_filename, "x.jpg");
  EXPECT_EQ(joined.artist_id, 1);
  EXPECT_EQ(joined.computed_artist_name, "Alpha");
  album_with_artwork plain;
  ASSERT_TRUE(db_->select("SELECT * FROM albums", plain));
  EXPECT_EQ(plain.artist_id, -1);
  artist_with_artwork artist_row;
  // A literal under the right alias is enough: the field follows the column name and needs no join
  // with artworks.
  ASSERT_TRUE(
      db_->select("SELECT artists.*, 'y.jpg' AS artwork_filename FROM artists", artist_row));
  EXPECT_EQ(artist_row.artwork_filename, "y.jpg");
  EXPECT_EQ(artist_row.artist_song_count, 1);
}

// The merge queries' rows: the two computed columns are read, never
// created or written; joined tables give loaded references, a reference
// column alone a key-only one, a NULL column none.
TEST_F(SchemaTest, SongWithTagReadsComputedColumnsAndJoinedReferences) {
  // The statements must equal those of song exactly, so that a song_with_tag can be used in its
  // place for writing without the table knowing the computed columns.
  const orm::table& with_tag = song_with_tag::table();
  EXPECT_EQ(with_tag.create_table_sql(), song::table().create_table_sql());
  EXPECT_EQ(with_tag.insert_sql(), song::table().insert_sql());
  EXPECT_EQ(with_tag.update_sql(), song::table().update_sql());
  EXPECT_FALSE(with_tag.has_column("song_tag_hash"));

  exec("INSERT INTO artists (artist_name) VALUES ('Alpha')");
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (3, 'phone')");
  // Song 1 names an artist and a sync point, the next one neither, so the joined query below gives
  // one row with both references and one with NULL in their columns.
  exec(
      "INSERT INTO songs (song_filename, song_title, song_artist_id, song_sp_id) "
      "VALUES ('/a.mp3', 'One', 1, 1)");
  exec("INSERT INTO songs (song_filename, song_title) VALUES ('/b.mp3', 'Two')");
  std::vector<song_with_tag> rows;
  // COALESCE is needed for the song without an artist: "Two|" joined with NULL would be NULL, not
  // "Two|".
  ASSERT_TRUE(db_->select_list(
      "SELECT songs.*, artists.*, sync_points.*, mhash(song_title) AS song_tag_hash, "
      "song_title || '|' || COALESCE(artist_name, '') AS song_tag_used FROM songs "
      "LEFT JOIN artists ON song_artist_id = artist_id "
      "LEFT JOIN sync_points ON song_sp_id = sp_id ORDER BY song_id",
      rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].song_tag_hash, number("SELECT mhash('One')"));
  EXPECT_EQ(rows[0].song_tag_used, "One|Alpha");
  EXPECT_TRUE(rows[0].song_artist.loaded());
  ASSERT_NE(rows[0].get_artist(), nullptr);
  EXPECT_EQ(rows[0].get_artist()->artist_name, "Alpha");
  ASSERT_NE(rows[0].get_sync_point(), nullptr);
  EXPECT_EQ(rows[0].get_sync_point()->sp_type, 3);
  EXPECT_EQ(rows[1].song_tag_used, "Two|");
  EXPECT_EQ(rows[1].get_artist(), nullptr);
  EXPECT_EQ(rows[1].get_sync_point(), nullptr);

  // Not joined: the artist is known by its key and loads when asked.
  song_with_tag plain;
  // The query gives no song_tag_hash, so the field keeps its initial 0. A 0 therefore says nothing
  // about the title's hash.
  ASSERT_TRUE(db_->select("SELECT * FROM songs WHERE song_id = 1", plain));
  EXPECT_EQ(plain.song_tag_hash, 0);
  EXPECT_FALSE(plain.song_artist.loaded());
  ASSERT_NE(plain.get_artist(), nullptr);
  EXPECT_EQ(plain.get_artist()->artist_name, "Alpha");

  // Written back, it writes only the song's columns.
  plain.song_title = "Uno";
  plain.song_tag_used = "ignored";
  {
    orm::transaction t(*db_);
    ASSERT_TRUE(db_->update(plain));
  }
  EXPECT_EQ(text("SELECT song_title FROM songs WHERE song_id = 1"), "Uno");
}

// A sync point record that its query does not give a type has type 1.
TEST_F(SchemaTest, SyncPointRecordStartsWithTypeOne) {
  EXPECT_EQ(sync_point().sp_type, 1);
  // The stored type is 4, but the query leaves sp_type out, so the record says 1. A caller that
  // needs the real type has to select the column.
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (4, 'phone')");
  std::vector<sync_point> points;
  ASSERT_TRUE(db_->select_list("SELECT sp_id, sp_name FROM sync_points", points));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].sp_type, 1);
  EXPECT_EQ(points[0].sp_name, "phone");
}

TEST_F(SchemaTest, PlaylistRowsReadTheirSongsInEntryOrder) {
  exec("INSERT INTO songs (song_filename, song_title) VALUES ('/a.mp3', 'A')");
  exec("INSERT INTO songs (song_filename, song_title) VALUES ('/b.mp3', 'B')");
  playlist mix;
  mix.playlist_name = "Mix";
  {
    orm::transaction t(*db_);
    // After the insert mix.songs can fetch without being handed a database or an id, so the
    // inserter must have tied the record to both.
    orm::row_inserter<playlist> inserter(db_->proxy(), true);
    ASSERT_EQ(inserter.insert(mix), SQLITE_DONE);
  }
  // The values are playlist, song and position: song 2 stands at 0 and song 1 at 1. An answer
  // ordered by song id would give A first.
  exec("INSERT INTO playlist_songs VALUES (1, 2, 0)");
  exec("INSERT INTO playlist_songs VALUES (1, 1, 1)");
  std::vector<song> songs;
  ASSERT_TRUE(mix.songs.fetch(songs));
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].song_title, "B");
  EXPECT_EQ(songs[1].song_title, "A");
}

TEST_F(SchemaTest, KvStoreSnapshotBindsKeyAndValue) {
  // 5000 characters, half of them quotes, which would end the literal early if the value were
  // pasted into the SQL text.
  const std::string long_value = std::string(2500, '\'') + std::string(2500, 'x');
  kv_store_snapshot store;
  ASSERT_TRUE(store.set(*db_, "long", long_value));
  ASSERT_TRUE(store.set(*db_, "it's", "O'Brien"));
  ASSERT_TRUE(store.set(*db_, "empty", ""));
  EXPECT_TRUE(store.set_store_type(*db_, 7));
  EXPECT_EQ(store.get("long"), long_value);

  // A second snapshot built from the database shows what was stored, where the first might only
  // repeat what it was told.
  kv_store_snapshot reread(*db_);
  EXPECT_EQ(reread.get("long"), long_value);
  EXPECT_EQ(reread.get("it's"), "O'Brien");
  EXPECT_EQ(reread.get("store_type"), "7");
  // A missing key and a stored empty value both read as "", so get cannot tell them apart.
  EXPECT_EQ(reread.get("missing"), "");
  EXPECT_EQ(text("SELECT typeof(kv_value) FROM kv_store WHERE kv_key = 'empty'"), "text");

  // A failed write leaves the snapshot as it was.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON kv_store BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The trigger fires on INSERT only, yet "long" already exists: set goes through an insert for a
  // present key too. The snapshot may take the new value only after that has succeeded.
  EXPECT_FALSE(store.set(*db_, "long", "short"));
  EXPECT_EQ(store.get("long"), long_value);
}

}  // namespace
}  // namespace core2
