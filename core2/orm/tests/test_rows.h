// Row types for the orm tests: small versions of library tables, with the
// columns, flags and relations of the real ones where a test relies on
// them, plus a few tables of the tests' own.
#ifndef HARMOVANTA_CORE2_ORM_TESTS_TEST_ROWS_H_
#define HARMOVANTA_CORE2_ORM_TESTS_TEST_ROWS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orm/column.h"
#include "orm/dbo.h"
#include "orm/lazy_ref.h"
#include "orm/many_ref.h"
#include "orm/schema_builder.h"
#include "orm/tests/test_db.h"

namespace orm {
namespace test_rows {

// The three counters are left out of INSERT and UPDATE, so a new row gets them from DEFAULT 0,
// whatever the members hold. The schema built here has no triggers, so only a test's own SQL
// changes them.
struct genre {
  static constexpr const char* table_name = "genres";
  std::int64_t genre_id = 0;
  std::string genre_name;
  std::int32_t genre_const_song_count = 0;
  std::int32_t genre_song_count = 0;
  std::int32_t genre_remote_song_count = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(genre_id, "genre_id", kAutoKey);
    // The same flags as the 0x40C that artist and playlist give as a number.
    v.visit_column(genre_name, "genre_name", kNotNull | kUnique | kNocaseIndex);
    v.visit_column(genre_const_song_count, "genre_const_song_count", kTriggerMaintained, "0");
    v.visit_column(genre_song_count, "genre_song_count", kTriggerMaintained, "0");
    v.visit_column(genre_remote_song_count, "genre_remote_song_count", kTriggerMaintained, "0");
  }
};

// The genre set that songs refer to: no relation.
struct genre_set {
  // The two derived genre sets inherit this name, so all three types describe one table, and
  // adding two of them to one builder would make the second CREATE TABLE fail.
  static constexpr const char* table_name = "genre_sets";
  std::int64_t genset_id = 0;
  std::string genset_text;

  template <typename V>
  void describe(V& v) {
    v.visit_column(genset_id, "genset_id", kAutoKey);
    v.visit_column(genset_text, "genset_text", kUnique);
  }
};

// The genre set as the schema declares it: with its genres through gss.
struct schema_genre_set : genre_set {
  many_ref<genre> genres;

  // Hides the base describe without overriding it: code that handles the object as a genre_set
  // sees the columns but not the relation.
  template <typename V>
  void describe(V& v) {
    genre_set::describe(v);
    v.visit_relation(genres, 1, "gss", "gss", "genre_name");
  }
};

struct artist {
  static constexpr const char* table_name = "artists";
  std::int64_t artist_id = 0;
  std::string artist_name;
  std::int32_t artist_song_count = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(artist_id, "artist_id", kAutoKey);
    v.visit_column(artist_name, "artist_name", 0x40C);
    v.visit_column(artist_song_count, "artist_song_count", kTriggerMaintained, "0");
  }
};

struct album {
  static constexpr const char* table_name = "albums";
  std::int64_t album_id = 0;
  std::string album_name;
  std::int32_t album_track_count = 0;
  // The 1 is a member default only. The column has no DEFAULT, so SQL that inserts an album
  // without naming it stores NULL.
  std::int32_t album_disc_count = 1;
  std::int32_t album_year = 0;
  std::int32_t album_song_count = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(album_id, "album_id", kAutoKey);
    v.visit_column(album_name, "album_name", 0x414);
    v.visit_column(album_track_count, "album_track_count", 0);
    v.visit_column(album_disc_count, "album_disc_count", 0);
    v.visit_column(album_year, "album_year", 0);
    v.visit_column(album_song_count, "album_song_count", kTriggerMaintained, "0");
  }
};

struct sync_point {
  static constexpr const char* table_name = "sync_points";
  // The default argument keeps the type default-constructible, while explicit stops a bare number
  // from turning into a sync_point.
  explicit sync_point(std::int32_t type = 1) : sp_type(type) {}
  std::int64_t sp_id = 0;
  std::int32_t sp_type;
  std::string sp_name;
  std::string sp_data;
  std::string sp_description;

  template <typename V>
  void describe(V& v) {
    v.visit_column(sp_id, "sp_id", kAutoKey);
    v.visit_column(sp_type, "sp_type", kIndexed);
    v.visit_column(sp_name, "sp_name", kNotNull | kUnique);
    v.visit_column(sp_data, "sp_data", 0);
    v.visit_column(sp_description, "sp_description", 0);
  }
};

struct song {
  static constexpr const char* table_name = "songs";
  std::int64_t song_id = 0;
  std::string song_filename;
  std::uint32_t song_filesize = 0;
  std::string song_title;
  std::int32_t song_track = -1;
  double song_gain = 0.0;
  lazy_ref<artist> song_artist;
  lazy_ref<album> song_album;

  template <typename V>
  void describe(V& v) {
    v.visit_column(song_id, "song_id", kAutoKey);
    v.visit_column(song_filename, "song_filename", kNotNull);
    v.visit_column(song_filesize, "song_filesize", 0);
    v.visit_column(song_title, "song_title", kNocaseIndex);
    v.visit_column(song_track, "song_track", 0);
    v.visit_column(song_gain, "song_gain", 0);
    // The string is a prefix for the target's key: "song" and artist_id give the column
    // song_artist_id. The flags 0 of the next reference select the default actions.
    v.visit_reference(song_artist, "song", kOnDeleteRestrict | kOnUpdateCascade);
    v.visit_reference(song_album, "song", 0);
  }
};

struct playlist {
  static constexpr const char* table_name = "playlists";
  std::int64_t playlist_id = 0;
  std::string playlist_name;
  std::int64_t playlist_flags = 0;
  std::int32_t playlist_song_count = 0;
  many_ref<song> songs;

  template <typename V>
  void describe(V& v) {
    v.visit_column(playlist_id, "playlist_id", kAutoKey);
    v.visit_column(playlist_name, "playlist_name", 0x40C);
    v.visit_column(playlist_flags, "playlist_flags", 0, "0");
    v.visit_column(playlist_song_count, "playlist_song_count", kTriggerMaintained, "0");
    v.visit_relation(songs, 1, "playlist_songs", "pls", "song_order");
  }
};

struct object_flags {
  static constexpr const char* table_name = "object_flags";
  std::int32_t objflags_object_type = 0;
  std::int64_t objflags_rowid = 0;
  std::int64_t objflags_flags = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(objflags_object_type, "objflags_object_type", kKey);
    // The two kKey columns form one composite primary key. SQLite generates neither value, so both
    // members have to be set before an insert.
    v.visit_column(objflags_rowid, "objflags_rowid", kKey);
    // Unlike kTriggerMaintained, a default text alone does not take the column out of INSERT and
    // UPDATE; it only adds DEFAULT 0 to the CREATE TABLE text.
    v.visit_column(objflags_flags, "objflags_flags", 0, "0");
  }
};

// Only key columns, both of them references.
struct sp_song {
  static constexpr const char* table_name = "sp_songs";
  lazy_ref<song> sps_song;
  lazy_ref<sync_point> sps_sp;

  template <typename V>
  void describe(V& v) {
    // Both references make up the primary key, so a pair of song and sync point can be stored
    // once. With foreign keys enforced, deleting either side deletes the row.
    v.visit_reference(sps_song, "sps", kOnDeleteCascade | kOnUpdateCascade | kKey);
    v.visit_reference(sps_sp, "sps", kOnDeleteCascade | kOnUpdateCascade | kKey);
  }
};

struct kv_entry {
  static constexpr const char* table_name = "kv_store";
  std::string kv_key;
  std::string kv_value;

  template <typename V>
  void describe(V& v) {
    v.visit_column(kv_key, "kv_key", kKey);
    v.visit_column(kv_value, "kv_value", 0);
  }
};

// special is negative, so it survives storage only if the sign is kept. Zero is neither
// enumerator, so a value-initialized label_kind names no kind.
enum class label_kind { plain = 1, special = -2 };

// The tests' own: a unique indexed code, a case-folded name, an
// insert-only column, an enumeration.
struct label {
  static constexpr const char* table_name = "labels";
  std::int64_t label_id = 0;
  std::int64_t label_code = 0;
  std::string label_name;
  std::int64_t label_created = 0;
  // The trailing underscore keeps the member from reusing the name of its own type inside the
  // class; the column is still called label_kind.
  label_kind label_kind_ = label_kind::plain;

  template <typename V>
  void describe(V& v) {
    v.visit_column(label_id, "label_id", kAutoKey);
    v.visit_column(label_code, "label_code", kUnique | kIndexed);
    v.visit_column(label_name, "label_name", kCollateNocase);
    // SQLite requires the parentheses around a default that is an expression. INSERT names this
    // column and passes a value for it, so the default serves only SQL that omits it; UPDATE never
    // touches it.
    v.visit_column(label_created, "label_created", kInsertOnly, "(strftime('%s','now'))");
    v.visit_column(label_kind_, "label_kind", 0);
  }
};

// A relation ordered by a target column named in other letter case.
struct shouting_genre_set : genre_set {
  many_ref<genre> genres;

  template <typename V>
  void describe(V& v) {
    genre_set::describe(v);
    v.visit_relation(genres, 1, "gss", "gss", "GENRE_NAME");
  }
};

// Stamped columns: two on insert (of two widths), one on update.
struct stamped {
  static constexpr const char* table_name = "stamped";
  std::int64_t st_id = 0;
  std::string st_name;
  std::int64_t st_created = 0;
  std::int32_t st_created32 = 0;
  std::int64_t st_changed = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(st_id, "st_id", kAutoKey);
    v.visit_column(st_name, "st_name", kNotNull);
    v.visit_column(st_created, "st_created", kStampOnInsert);
    v.visit_column(st_created32, "st_created32", kStampOnInsert);
    v.visit_column(st_changed, "st_changed", kStampOnUpdate);
  }
};

// Creates every table above on `db`.
inline bool create_test_schema(dbo& db) {
  // Needs a database without these tables, since the CREATE statements have no IF NOT EXISTS and
  // create() stops at the first failure. genre_set and shouting_genre_set are left out because
  // schema_genre_set already creates genre_sets and gss.
  schema_builder builder(db);
  builder.add_table(table_of<genre>());
  builder.add_table(table_of<schema_genre_set>());
  builder.add_table(table_of<artist>());
  builder.add_table(table_of<album>());
  builder.add_table(table_of<sync_point>());
  builder.add_table(table_of<song>());
  builder.add_table(table_of<playlist>());
  builder.add_table(table_of<object_flags>());
  builder.add_table(table_of<sp_song>());
  builder.add_table(table_of<kv_entry>());
  builder.add_table(table_of<label>());
  builder.add_table(table_of<stamped>());
  return builder.create().ok();
}

// A fresh database with every table above; with `trace`, the connection
// writes its SQL to standard error (the schema's own lines are dropped).
class schema_fixture : public ::testing::Test {
 protected:
  explicit schema_fixture(bool trace = false) : _trace(trace) {}

  void SetUp() override {
    // GoogleTest allows one stderr capture at a time, so this one has to end before a test starts
    // its own. It ends before the ASSERT too, because a failed ASSERT returns from SetUp at once
    // and would leave the capture open.
    if (_trace) ::testing::internal::CaptureStderr();
    db_ = test_support::open_db(path(), _trace);
    const bool created = create_test_schema(*db_);
    if (_trace) ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(created);
  }

  std::string path() const { return dir_.file("rows.db"); }
  // A failed query is recorded as a test failure, but the test goes on with whatever rows were
  // collected.
  std::vector<std::string> strings(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(db_->select_strings(sql, out));
    return out;
  }
  std::int64_t number(const std::string& sql) {
    // Starts at -1 so that a failed query does not pass for a count of 0.
    std::int64_t n = -1;
    EXPECT_TRUE(db_->select_first_int64(sql, n));
    return n;
  }

  core2::testing::temp_dir dir_;
  // Declared after dir_ and so destroyed before it: the connection is closed while the directory
  // object still exists.
  std::unique_ptr<test_support::standalone_dbo> db_;

 private:
  bool _trace;
};

// Counts the lines of `trace` that begin with `prefix` ("SQL_STMT(").
inline int count_lines(const std::string& trace, const std::string& prefix) {
  int n = 0;
  // Each step goes to the character after the next line break. For "SQL_STMT(a\nx\n" p takes 0 and
  // 11, then 13, the size, which ends the loop; with the prefix "SQL_STMT(" the result is 1. An
  // empty trace gives 0.
  for (std::size_t p = 0; p < trace.size(); p = trace.find('\n', p) + 1) {
    if (trace.compare(p, prefix.size(), prefix) == 0) ++n;
    // A last line without a line break has to stop here: npos + 1 wraps to 0, and the loop would
    // start over without end.
    if (trace.find('\n', p) == std::string::npos) break;
  }
  return n;
}

}  // namespace test_rows
}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_TESTS_TEST_ROWS_H_
