/*
 * Checks the SQL that table descriptions produce and the order in which a schema builder runs it.
 * table_of turns a row type's describe() into a table, and the tests compare its column lists,
 * flags, relation data and statement texts with literal strings, so even a change in spacing or
 * column order fails them. The TableTest cases need no database. SchemaBuilderTest runs the
 * generated texts on a file in a temporary directory and reads the outcome from the SQL trace or
 * from sqlite_master.
 */
#include "orm/table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orm/schema_builder.h"
#include "orm/tests/test_db.h"
#include "orm/tests/test_rows.h"

namespace orm {
namespace {

using namespace test_rows;

// One table with the texts expected of it. The table is held by reference, so what table_of
// returns has to outlive the list of cases.
struct texts_case {
  const char* what;
  const table& t;
  const char* insert;
  const char* update;  // "" when the table has none
  const char* remove;
  const char* select_by_key;
  const char* create_table;
  // Compared in order: by column, and for one column the plain index before the NOCASE one, as for
  // albums. An empty list means that no index statement may be generated.
  std::vector<std::string> indexes;
};

// INSERT leaves out an autoincrement key and trigger-kept columns. UPDATE also leaves out
// insert-only columns and moves the key to WHERE, so key values are bound last: object_flags takes
// flags, type, rowid. An autoincrement key is declared inline, other keys in a PRIMARY KEY clause
// at the end.
std::vector<texts_case> texts_cases() {
  // The flag words are sums of bits: 0x40C and 0x414 share NOT NULL and the NOCASE index (0x404)
  // and differ in UNIQUE (0x8) against a plain index (0x10). 0x18 has both, which makes the index
  // a CREATE UNIQUE INDEX.
  return {
      {"autoincrement key, one unique column",
       table_of<genre_set>(),
       "INSERT INTO genre_sets(genset_text) VALUES (?)",
       "UPDATE genre_sets SET genset_text=? WHERE genset_id=?",
       "DELETE FROM genre_sets WHERE genset_id=?",
       "SELECT * FROM genre_sets WHERE genset_id=?",
       "CREATE TABLE genre_sets (genset_id INTEGER PRIMARY KEY AUTOINCREMENT, genset_text TEXT "
       "UNIQUE)",
       {}},
      {"two plain key columns",
       table_of<object_flags>(),
       "INSERT INTO object_flags(objflags_object_type,objflags_rowid,objflags_flags) VALUES "
       "(?,?,?)",
       "UPDATE object_flags SET objflags_flags=? WHERE objflags_object_type=? AND "
       "objflags_rowid=?",
       "DELETE FROM object_flags WHERE objflags_object_type=? AND objflags_rowid=?",
       "SELECT * FROM object_flags WHERE objflags_object_type=? AND objflags_rowid=?",
       "CREATE TABLE object_flags (objflags_object_type INTEGER, objflags_rowid INTEGER, "
       "objflags_flags INTEGER DEFAULT 0, PRIMARY KEY (objflags_object_type, objflags_rowid))",
       {}},
      {"key columns only, both references",
       table_of<sp_song>(),
       "INSERT INTO sp_songs(sps_song_id,sps_sp_id) VALUES (?,?)",
       "",
       "DELETE FROM sp_songs WHERE sps_song_id=? AND sps_sp_id=?",
       "SELECT * FROM sp_songs WHERE sps_song_id=? AND sps_sp_id=?",
       "CREATE TABLE sp_songs (sps_song_id INTEGER REFERENCES songs(song_id) ON DELETE CASCADE "
       "ON UPDATE CASCADE, sps_sp_id INTEGER REFERENCES sync_points(sp_id) ON DELETE CASCADE ON "
       "UPDATE CASCADE, PRIMARY KEY (sps_song_id, sps_sp_id))",
       {}},
      {"text key",
       table_of<kv_entry>(),
       "INSERT INTO kv_store(kv_key,kv_value) VALUES (?,?)",
       "UPDATE kv_store SET kv_value=? WHERE kv_key=?",
       "DELETE FROM kv_store WHERE kv_key=?",
       "SELECT * FROM kv_store WHERE kv_key=?",
       "CREATE TABLE kv_store (kv_key TEXT, kv_value TEXT, PRIMARY KEY (kv_key))",
       {}},
      {"0x40C and trigger-kept counters",
       table_of<genre>(),
       "INSERT INTO genres(genre_name) VALUES (?)",
       "UPDATE genres SET genre_name=? WHERE genre_id=?",
       "DELETE FROM genres WHERE genre_id=?",
       "SELECT * FROM genres WHERE genre_id=?",
       "CREATE TABLE genres (genre_id INTEGER PRIMARY KEY AUTOINCREMENT, genre_name TEXT NOT NULL "
       "UNIQUE, genre_const_song_count INTEGER DEFAULT 0, genre_song_count INTEGER DEFAULT 0, "
       "genre_remote_song_count INTEGER DEFAULT 0)",
       {"CREATE INDEX genres_genre_name_nocase_index ON genres(genre_name COLLATE NOCASE)"}},
      {"0x414",
       table_of<album>(),
       "INSERT INTO albums(album_name,album_track_count,album_disc_count,album_year) VALUES "
       "(?,?,?,?)",
       "UPDATE albums SET album_name=?,album_track_count=?,album_disc_count=?,album_year=? WHERE "
       "album_id=?",
       "DELETE FROM albums WHERE album_id=?",
       "SELECT * FROM albums WHERE album_id=?",
       "CREATE TABLE albums (album_id INTEGER PRIMARY KEY AUTOINCREMENT, album_name TEXT NOT NULL, "
       "album_track_count INTEGER, album_disc_count INTEGER, album_year INTEGER, album_song_count "
       "INTEGER DEFAULT 0)",
       {"CREATE INDEX albums_album_name_index ON albums(album_name)",
        "CREATE INDEX albums_album_name_nocase_index ON albums(album_name COLLATE NOCASE)"}},
      {"0x18, COLLATE NOCASE, insert-only column, enumeration",
       table_of<label>(),
       "INSERT INTO labels(label_code,label_name,label_created,label_kind) VALUES (?,?,?,?)",
       "UPDATE labels SET label_code=?,label_name=?,label_kind=? WHERE label_id=?",
       "DELETE FROM labels WHERE label_id=?",
       "SELECT * FROM labels WHERE label_id=?",
       "CREATE TABLE labels (label_id INTEGER PRIMARY KEY AUTOINCREMENT, label_code INTEGER "
       "UNIQUE, label_name TEXT COLLATE NOCASE , label_created INTEGER DEFAULT "
       "(strftime('%s','now')), label_kind INTEGER)",
       {"CREATE UNIQUE INDEX labels_label_code_index ON labels(label_code)"}},
      {"references with flags 0x50000000 and 0",
       table_of<song>(),
       "INSERT INTO "
       "songs(song_filename,song_filesize,song_title,song_track,song_gain,song_artist_id,song_"
       "album_id) VALUES (?,?,?,?,?,?,?)",
       "UPDATE songs SET "
       "song_filename=?,song_filesize=?,song_title=?,song_track=?,song_gain=?,song_artist_id=?,"
       "song_album_id=? WHERE song_id=?",
       "DELETE FROM songs WHERE song_id=?",
       "SELECT * FROM songs WHERE song_id=?",
       "CREATE TABLE songs (song_id INTEGER PRIMARY KEY AUTOINCREMENT, song_filename TEXT NOT "
       "NULL, song_filesize INTEGER, song_title TEXT, song_track INTEGER, song_gain REAL, "
       "song_artist_id INTEGER REFERENCES artists(artist_id) ON DELETE RESTRICT ON UPDATE CASCADE, "
       "song_album_id INTEGER REFERENCES albums(album_id) ON DELETE SET NULL ON UPDATE CASCADE)",
       {"CREATE INDEX songs_song_title_nocase_index ON songs(song_title COLLATE NOCASE)",
        "CREATE INDEX songs_song_artist_id_index ON songs(song_artist_id)",
        "CREATE INDEX songs_song_album_id_index ON songs(song_album_id)"}},
  };
}

TEST(TableTest, GeneratedTexts) {
  // EXPECT lets the remaining texts and tables be checked after a mismatch. All cases fail at the
  // same source lines, so SCOPED_TRACE is what tells them apart.
  for (const texts_case& c : texts_cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.t.select_all_sql(), std::string("SELECT * FROM ") + c.t.name());
    EXPECT_EQ(c.t.insert_sql(), c.insert);
    // For sp_songs both sides are empty: a table of key columns alone has nothing to SET.
    EXPECT_EQ(c.t.update_sql(), c.update);
    EXPECT_EQ(c.t.delete_sql(), c.remove);
    EXPECT_EQ(c.t.select_by_key_sql(), c.select_by_key);
    EXPECT_EQ(c.t.create_table_sql(), c.create_table);
    EXPECT_EQ(c.t.create_index_sqls(), c.indexes);
  }
}

// columns() leaves out the key, so song_id is absent and index 0 is song_filename; references
// follow under their column names.
TEST(TableTest, ColumnListsFollowDeclarationOrder) {
  const table& songs = table_of<song>();
  std::vector<std::string> names;
  for (const column& c : songs.columns()) names.push_back(c.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"song_filename", "song_filesize", "song_title", "song_track",
                                      "song_gain", "song_artist_id", "song_album_id"}));
  // ASSERT, since the next line indexes element 0 and must not run on an empty list.
  ASSERT_EQ(songs.key_columns().size(), 1u);
  EXPECT_EQ(songs.key_columns()[0].name, "song_id");

  // A reference declared with flags 0 gets index, ON DELETE SET NULL and
  // ON UPDATE CASCADE; one with action bits gets the index added.
  const column& album_ref = songs.columns()[6];
  // ON UPDATE CASCADE is 0x10000000, ON DELETE SET NULL 0x20000000 and the index 0x10.
  EXPECT_EQ(album_ref.flags, 0x30000010u);
  EXPECT_EQ(album_ref.reference, "albums(album_id)");
  // kOnDeleteRestrict | kOnUpdateCascade is 0x50000000. Only 0x10 is added, so a declared action
  // is not mixed with the SET NULL default.
  EXPECT_EQ(songs.columns()[5].flags, 0x50000010u);
  EXPECT_EQ(songs.reference_columns("albums").size(), 1u);
  EXPECT_EQ(songs.reference_columns("artists")[0].name, "song_artist_id");

  // Reference key columns join the key list.
  ASSERT_EQ(table_of<sp_song>().key_columns().size(), 2u);
  EXPECT_TRUE(table_of<sp_song>().columns().empty());
  // The sum of ON DELETE CASCADE (0x80000000), ON UPDATE CASCADE (0x10000000), the index bit
  // (0x10) and the key bit (0x1). Despite the index bit, the table has no index statement of its
  // own.
  EXPECT_EQ(table_of<sp_song>().key_columns()[1].flags, 0x90000011u);
}

TEST(TableTest, ShallowDescriptionHasPlainColumnsOnly) {
  // With false, references and relations are skipped: of the seven non-key columns of song, the
  // two references drop out and five remain. The INSERT text stays empty as well, so the result
  // describes columns but cannot supply that statement.
  table shallow = table::of<song>(false);
  EXPECT_EQ(shallow.columns().size(), 5u);
  EXPECT_TRUE(shallow.belong_refs().empty());
  EXPECT_TRUE(shallow.insert_sql().empty());
  table no_relations = table::of<playlist>(false);
  EXPECT_TRUE(no_relations.many_refs().empty());
}

TEST(TableTest, HasColumnIgnoresCase) {
  const table& t = table_of<genre>();
  EXPECT_TRUE(t.has_column("genre_name"));
  EXPECT_TRUE(t.has_column("GENRE_Name"));
  EXPECT_TRUE(t.has_column("Genre_ID"));  // key columns too
  // The whole name has to match; a prefix of genre_name is not enough.
  EXPECT_FALSE(t.has_column("genre"));
}

TEST(TableTest, KeyClause) {
  // The keys appear in declaration order, which is therefore the order in which their values must
  // be bound.
  EXPECT_EQ(key_clause(table_of<object_flags>().key_columns()),
            "objflags_object_type=? AND objflags_rowid=?");
  EXPECT_EQ(key_clause(table_of<genre>().key_columns()), "genre_id=?");
}

std::vector<std::string> names_of(const std::vector<column>& columns) {
  std::vector<std::string> names;
  for (const column& c : columns) names.push_back(c.name);
  return names;
}

// A relation of kind 1 is kept in a link table holding the owner's key, the target's key and, when
// the order name is not a column of the target, an order column. Each name gets the prefix: "pls"
// and song_order give pls_song_order.
TEST(TableTest, PlaylistRelation) {
  const table& t = table_of<playlist>();
  ASSERT_EQ(t.many_refs().size(), 1u);
  const many_ref_info& r = t.relation("playlist_songs");
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.owner_key_count, 1u);
  EXPECT_EQ(names_of(r.columns),
            (std::vector<std::string>{"pls_playlist_id", "pls_song_id", "pls_song_order"}));
  // The key bit 0x1 is missing here and the link table has no UNIQUE constraint, so one playlist
  // can hold the same song more than once.
  EXPECT_EQ(r.columns[0].flags, 0x90000010u);
  EXPECT_EQ(r.columns[1].reference, "songs(song_id)");
  EXPECT_EQ(r.columns[2].flags, 0x10u);
  // The link's _ROWID_ is selected beside the song's columns because it identifies one link even
  // when a song is linked twice.
  EXPECT_EQ(r.select,
            "SELECT songs.*, playlist_songs._ROWID_ AS _ROWID_ FROM playlist_songs INNER JOIN "
            "songs ON playlist_songs.pls_song_id=songs.song_id WHERE pls_playlist_id=? ORDER BY "
            "pls_song_order");
  EXPECT_EQ(create_table_sql("playlist_songs", r.columns),
            "CREATE TABLE playlist_songs (pls_playlist_id INTEGER REFERENCES "
            "playlists(playlist_id) ON DELETE CASCADE ON UPDATE CASCADE, pls_song_id INTEGER "
            "REFERENCES songs(song_id) ON DELETE CASCADE ON UPDATE CASCADE, pls_song_order "
            "INTEGER)");
  // One index covers all link columns and starts with the owner's key, the column that the select
  // filters by.
  EXPECT_EQ(create_link_index_sql("playlist_songs", r.columns),
            "CREATE INDEX playlist_songs_prim_ix ON playlist_songs (pls_playlist_id, "
            "pls_song_id, pls_song_order)");
}

TEST(TableTest, GenreSetRelationOrdersByTheTargetColumn) {
  // genre_name is a column of genres, so the sort uses the joined table and gss has two columns
  // instead of three.
  const many_ref_info& r = table_of<schema_genre_set>().relation("gss");
  EXPECT_EQ(names_of(r.columns), (std::vector<std::string>{"gss_genset_id", "gss_genre_id"}));
  EXPECT_EQ(r.select,
            "SELECT genres.*, gss._ROWID_ AS _ROWID_ FROM gss INNER JOIN genres ON "
            "gss.gss_genre_id=genres.genre_id WHERE gss_genset_id=? ORDER BY genre_name");
  EXPECT_EQ(create_table_sql("gss", r.columns),
            "CREATE TABLE gss (gss_genset_id INTEGER REFERENCES genre_sets(genset_id) ON DELETE "
            "CASCADE ON UPDATE CASCADE, gss_genre_id INTEGER REFERENCES genres(genre_id) ON "
            "DELETE CASCADE ON UPDATE CASCADE)");
  EXPECT_EQ(create_link_index_sql("gss", r.columns),
            "CREATE INDEX gss_prim_ix ON gss (gss_genset_id, gss_genre_id)");

  // Only the letter case differs: still the target's column, no order column.
  const many_ref_info& shouting = table_of<shouting_genre_set>().relation("gss");
  EXPECT_EQ(shouting.columns.size(), 2u);
  // The lookup ignores case but the text keeps the declared spelling, which works because SQLite's
  // column names are case-insensitive.
  EXPECT_NE(shouting.select.find(" ORDER BY GENRE_NAME"), std::string::npos);

  // The genre set that songs refer to declares no relation; its texts are
  // the same.
  EXPECT_TRUE(table_of<genre_set>().many_refs().empty());
  EXPECT_EQ(table_of<genre_set>().insert_sql(), table_of<schema_genre_set>().insert_sql());
}

// EXPECT_DEATH runs each statement in a child process and matches its standard error against a
// regular expression, hence the escaped parentheses. The broken inputs are two ON DELETE actions
// on one column, a key clause without columns and a relation that playlist does not declare.
TEST(TableDeathTest, BrokenDescriptionsFailTheirAssertions) {
  EXPECT_DEATH(
      column_clause(column("c", "INTEGER", kOnDeleteSetNull | kOnDeleteCascade, nullptr, "t(id)")),
      "Assertion failed: 0,");
  EXPECT_DEATH(key_clause({}), "Assertion failed: 0,");
  EXPECT_DEATH(table_of<playlist>().relation("gss"),
               "Assertion failed: it != _many_refs.end\\(\\)");
}

class SchemaBuilderTest : public ::testing::Test {
 protected:
  core2::testing::temp_dir dir_;
};

// song is added before artist and album but must be created after them. The expected order is
// tables without references, tables with references, link tables each followed by its index,
// column indexes, and last the added statements. Column indexes follow the order of add_table
// instead: those of songs come before those of artists.
TEST_F(SchemaBuilderTest, CreatesTablesRelationsIndexesAndStatementsInOrder) {
  auto db = test_support::open_db(dir_.file("schema.db"), true);
  schema_builder builder(*db);
  builder.add_table(table_of<genre>());
  builder.add_table(table_of<schema_genre_set>());
  builder.add_table(table_of<song>());
  builder.add_table(table_of<artist>());
  builder.add_table(table_of<album>());
  builder.add_table(table_of<playlist>());
  builder.add_statement("CREATE TABLE extra (x INTEGER)");
  ::testing::internal::CaptureStderr();
  // The capture spans create() alone, so anything traced while the connection was opened is not in
  // the list.
  EXPECT_TRUE(builder.create());
  const std::string trace = ::testing::internal::GetCapturedStderr();

  std::vector<std::string> executed;
  const std::string marker = "): ";
  // Takes the rest of the line after "): " for each SQL_EXEC( entry, which relies on every
  // statement being a single line. Searching on from p + 1 keeps the same entry from being found
  // again.
  for (std::size_t p = trace.find("SQL_EXEC("); p != std::string::npos;
       p = trace.find("SQL_EXEC(", p + 1)) {
    const std::size_t start = trace.find(marker, p) + marker.size();
    executed.push_back(trace.substr(start, trace.find('\n', start) - start));
  }
  std::vector<std::string> expected = {
      table_of<genre>().create_table_sql(),
      table_of<schema_genre_set>().create_table_sql(),
      table_of<artist>().create_table_sql(),
      table_of<album>().create_table_sql(),
      table_of<playlist>().create_table_sql(),
      table_of<song>().create_table_sql(),  // refers to others: after them
      create_table_sql("gss", table_of<schema_genre_set>().relation("gss").columns),
      "CREATE INDEX gss_prim_ix ON gss (gss_genset_id, gss_genre_id)",
      create_table_sql("playlist_songs", table_of<playlist>().relation("playlist_songs").columns),
      "CREATE INDEX playlist_songs_prim_ix ON playlist_songs (pls_playlist_id, pls_song_id, "
      "pls_song_order)",
      "CREATE INDEX genres_genre_name_nocase_index ON genres(genre_name COLLATE NOCASE)",
      "CREATE INDEX songs_song_title_nocase_index ON songs(song_title COLLATE NOCASE)",
      "CREATE INDEX songs_song_artist_id_index ON songs(song_artist_id)",
      "CREATE INDEX songs_song_album_id_index ON songs(song_album_id)",
      "CREATE INDEX artists_artist_name_nocase_index ON artists(artist_name COLLATE NOCASE)",
      "CREATE INDEX albums_album_name_index ON albums(album_name)",
      "CREATE INDEX albums_album_name_nocase_index ON albums(album_name COLLATE NOCASE)",
      "CREATE INDEX playlists_playlist_name_nocase_index ON playlists(playlist_name COLLATE "
      "NOCASE)",
      "CREATE TABLE extra (x INTEGER)",
  };
  EXPECT_EQ(executed, expected);

  // SQLite keeps the texts as given.
  std::string stored;
  EXPECT_TRUE(db->select_string("SELECT sql FROM sqlite_master WHERE name = 'songs'", stored));
  EXPECT_EQ(stored, table_of<song>().create_table_sql());
}

// The albums table made by hand makes the second CREATE TABLE fail. genres, created just before,
// stays because create() does not undo finished statements, and artists is never reached.
TEST_F(SchemaBuilderTest, StopsAtTheFirstFailure) {
  auto db = test_support::open_db(dir_.file("schema.db"));
  ASSERT_TRUE(db->exec("CREATE TABLE albums (x INTEGER)"));
  schema_builder builder(*db);
  builder.add_table(table_of<genre>());
  builder.add_table(table_of<album>());
  builder.add_table(table_of<artist>());
  EXPECT_FALSE(builder.create());
  std::vector<std::string> tables;
  EXPECT_TRUE(db->select_strings(
      "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", tables));
  // sqlite_sequence is SQLite's own table, made along with the first AUTOINCREMENT table, here
  // genres.
  EXPECT_EQ(tables, (std::vector<std::string>{"albums", "genres", "sqlite_sequence"}));
}

}  // namespace
}  // namespace orm
