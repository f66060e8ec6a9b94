// Upgrades of libraries written by older versions. The old databases are
// made here from a new one holding some data, by undoing what each later
// step changes; the upgrade must then give back the new schema exactly,
// with the data kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dbschema/db_schema.h"
#include "dbschema/kv_store.h"
#include "dbschema/tests/library_db.h"
#include "utils/log.h"

namespace core2 {
namespace {

using testing::query_int;
using testing::query_text;
using testing::schema_lines;

const char* const kData[] = {
    "INSERT INTO sync_points (sp_type, sp_name, sp_data) VALUES (5, 'phone', 'd')",
    "INSERT INTO artists (artist_name) VALUES ('Alpha'), ('Beta')",
    "INSERT INTO albums (album_name) VALUES ('Xray'), ('Yankee')",
    "INSERT INTO genres (genre_name) VALUES ('Rock')",
    "INSERT INTO genre_sets (genset_text) VALUES ('Rock')",
    "INSERT INTO gss VALUES (1, 1)",
    "INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id, song_genset_id) "
    "VALUES ('/1.mp3', 'One', 1, 1, 1), ('/2.mp3', 'Two', 1, 2, 1), ('/3.mp3', 'Three', 2, 2, "
    "NULL)",
    "INSERT INTO songs (song_filename, song_title, song_artist_id, song_sp_id) VALUES ('/r', "
    "'Remote', 2, 1)",
    "INSERT INTO playlists (playlist_name) VALUES ('Mix')",
    "INSERT INTO playlist_songs VALUES (1, 3, 0), (1, 1, 1), (1, 4, 2)",
    "INSERT INTO recognized_songs (rs_server_id, rs_title) VALUES ('srv', 'Heard')",
    "INSERT INTO object_flags VALUES (1, 1, 1)",
    "INSERT INTO kv_store VALUES ('device_id', 'Desk''s')",
};

// What the data looks like; must read the same before and after. A query
// that fails gives "?".
std::vector<std::string> data_of(orm::dbo& db) {
  const char* const queries[] = {
      "SELECT group_concat(song_id || song_title || coalesce(song_album_id, '-'), ',') FROM "
      "(SELECT * FROM songs ORDER BY song_id)",
      "SELECT group_concat(song_id || song_title, ',') FROM (SELECT * FROM const_songs ORDER BY "
      "song_id)",
      "SELECT group_concat(artist_name || artist_song_count || artist_album_count, ',') FROM "
      "(SELECT * FROM artists ORDER BY artist_id)",
      "SELECT group_concat(album_name || album_song_count, ',') FROM (SELECT * FROM albums ORDER "
      "BY album_id)",
      "SELECT group_concat(pls_playlist_id || ':' || pls_song_id || ':' || pls_song_order, ',') "
      "FROM (SELECT * FROM playlist_songs ORDER BY pls_song_order)",
      "SELECT group_concat(sp_name || sp_data, ',') FROM sync_points",
      "SELECT group_concat(rs_server_id || rs_title, ',') FROM recognized_songs",
      "SELECT group_concat(kv_key || '=' || kv_value, ',') FROM (SELECT * FROM kv_store WHERE "
      "kv_key IN ('device_id', 'song_count', 'store_id') ORDER BY kv_key)",
      "SELECT count(*) FROM object_flags",
      "SELECT count(*) FROM change_log",
  };
  std::vector<std::string> out;
  for (const char* sql : queries) {
    std::string value;
    if (!db.select_string(sql, value)) value = "?";
    out.push_back(value);
  }
  return out;
}

// Undoes the steps of `version` and every later one, newest first, and
// labels the database `version`. With `empty_log`, the change log loses
// its seed row.
void downgrade(orm::dbo& db, const std::string& version, bool empty_log = false) {
  std::vector<orm::bound_sql> sql;
  auto undo = [&](const char* step, std::initializer_list<const char*> statements) {
    if (db_schema::version_index(version) <= db_schema::version_index(step)) {
      sql.insert(sql.end(), statements.begin(), statements.end());
    }
  };
  undo("1.012",
       {"DROP TRIGGER const_song_delete_trigger", "DROP TRIGGER song_delete_trigger_0",
        "CREATE TRIGGER song_delete_trigger_0 AFTER DELETE ON songs BEGIN DELETE FROM "
        "const_songs WHERE const_songs.song_id = old.song_id; UPDATE kv_store SET kv_value = "
        "kv_value - 1 WHERE kv_key = 'song_count'; END"});
  undo("1.011",
       {"DROP TRIGGER song_update_trigger", "DROP TRIGGER song_delete_trigger_1",
        "DROP TRIGGER playlist_delete_trigger", "DROP TRIGGER artist_delete_trigger",
        "DROP TRIGGER album_delete_trigger",
        "CREATE TRIGGER song_update_trigger AFTER UPDATE OF song_title ON songs BEGIN INSERT INTO "
        "change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(3, 2, "
        "new.song_id, 0); END",
        "CREATE TRIGGER song_delete_trigger_1 AFTER DELETE ON songs WHEN old.song_server_id NOT "
        "NULL BEGIN INSERT INTO deleted_server_songs (dss_server_id) VALUES(old.song_server_id); "
        "END",
        "CREATE TRIGGER playlist_delete_trigger AFTER DELETE ON playlists BEGIN INSERT INTO "
        "change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(1, 3, "
        "old.playlist_id, 0); END",
        "DELETE FROM kv_store WHERE kv_key = 'sync_compat_list'"});
  undo("1.010",
       {"CREATE TRIGGER playlist_songs_insert_trigger AFTER INSERT ON playlist_songs BEGIN UPDATE "
        "playlists SET playlist_song_count = playlist_song_count + 1 WHERE playlist_id = "
        "new.pls_playlist_id; END",
        "CREATE TRIGGER playlist_songs_delete_trigger AFTER DELETE ON playlist_songs BEGIN UPDATE "
        "playlists SET playlist_song_count = playlist_song_count - 1 WHERE playlist_id = "
        "old.pls_playlist_id; END",
        "CREATE TRIGGER song2playlist_insert_trigger_0 AFTER INSERT ON playlist_songs BEGIN "
        "SELECT 0; END",
        "CREATE TRIGGER song2playlist_delete_trigger_0 AFTER DELETE ON playlist_songs BEGIN "
        "SELECT 0; END"});
  undo("1.009", {"CREATE INDEX const_songs_song_filename_index ON const_songs(song_filename)",
                 "CREATE INDEX const_songs_song_title_nocase_index ON const_songs(song_title "
                 "COLLATE NOCASE)",
                 "CREATE INDEX const_songs_song_content_hash_index ON "
                 "const_songs(song_content_hash)",
                 "CREATE INDEX songs_song_filename_index ON songs(song_filename)",
                 "CREATE INDEX songs_song_content_hash_index ON songs(song_content_hash)"});
  undo("1.008",
       {"DROP TABLE sp_songs", "ALTER TABLE sync_points DROP COLUMN sp_last_sync_timestamp"});
  undo("1.007", {"ALTER TABLE recognized_songs DROP COLUMN rs_latitude",
                 "ALTER TABLE recognized_songs DROP COLUMN rs_longitude",
                 "ALTER TABLE recognized_songs DROP COLUMN rs_date"});
  // The link table of an older layout, whose index already had the name
  // the new one takes.
  undo(
      "1.006",
      {"DROP TRIGGER song2playlist_insert_trigger_1", "DROP TRIGGER song2playlist_delete_trigger_1",
       "ALTER TABLE playlist_songs RENAME TO pls_new",
       "CREATE TABLE playlist_songs (pls_playlist_id INTEGER, pls_song_id INTEGER, "
       "pls_song_order INTEGER)",
       "INSERT INTO playlist_songs SELECT * FROM pls_new", "DROP TABLE pls_new",
       "CREATE INDEX playlist_songs_prim_ix ON playlist_songs (pls_playlist_id, pls_song_order)",
       "CREATE TRIGGER song2playlist_insert_trigger_1 AFTER INSERT ON playlist_songs BEGIN "
       "SELECT 1; END",
       "CREATE TRIGGER song2playlist_delete_trigger_1 AFTER DELETE ON playlist_songs BEGIN "
       "SELECT 1; END"});
  undo("1.004", {"DROP TABLE events"});
  undo("1.003", {"CREATE TRIGGER change_log_before_insert BEFORE INSERT ON change_log WHEN 0 = "
                 "(SELECT count(*) FROM sync_points) BEGIN SELECT RAISE(IGNORE); END"});
  undo("1.001",
       {"DROP INDEX songs_song_title_nocase_index", "DROP INDEX genres_genre_name_nocase_index",
        "DROP INDEX artists_artist_name_nocase_index", "DROP INDEX albums_album_name_nocase_index",
        "DROP INDEX playlists_playlist_name_nocase_index",
        "CREATE INDEX songs_song_title_index ON songs(song_title)"});
  if (empty_log) sql.push_back("DELETE FROM change_log");
  sql.push_back({"UPDATE kv_store SET kv_value = ? WHERE kv_key = 'schema'", {version}});

  // Renames must leave the trigger bodies as they are, as in old SQLite.
  ASSERT_TRUE(db.exec("PRAGMA legacy_alter_table=ON"));
  for (const orm::bound_sql& s : sql) {
    const orm::status done = orm::test_support::exec_sql(db, s);
    ASSERT_TRUE(done) << s.text << ": " << done.to_string();
  }
  ASSERT_TRUE(db.exec("PRAGMA legacy_alter_table=OFF"));
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class UpgradeTest : public testing::library_test {
 protected:
  void SetUp() override {
    library_test::SetUp();
    for (const char* sql : kData) exec(sql);
    new_schema_ = sorted(schema_lines(*db_));
    new_data_ = data_of(*db_);
  }

  // Upgrades and checks that the library is the new one again.
  void expect_upgraded() {
    EXPECT_TRUE(db_schema::update_schema(*db_));
    EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
    EXPECT_EQ(data_of(*db_), new_data_);
    EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
    EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'sync_compat_list'"),
              "1.012 1.011 1.010 1.009");
    EXPECT_EQ(number("PRAGMA legacy_alter_table"), 0);

    // The triggers work on the upgraded file: songs move and playlists
    // change, and the log sees them.
    exec("DELETE FROM change_log WHERE cl_object_type > 0");
    exec("UPDATE sync_points SET sp_last_sync_local = 1");
    exec("UPDATE songs SET song_sp_id = 1 WHERE song_id = 1");
    exec("UPDATE songs SET song_title = 'Uno' WHERE song_id = 1");
    exec("INSERT INTO playlist_songs VALUES (1, 2, 3)");
    EXPECT_EQ(number("SELECT playlist_remote_song_count FROM playlists"), 1);
    EXPECT_EQ(text("SELECT group_concat(cl_object_type || cl_operation, ',') FROM (SELECT * FROM "
                   "change_log WHERE cl_object_type > 0 ORDER BY cl_id)"),
              "32,21");
  }

  // A library of the current version lacking `added` objects gets them
  // at the end of its schema, the new one's again; nothing else changes,
  // the label stays.
  void expect_repaired_in_place(std::size_t added) {
    const std::vector<std::string> before = schema_lines(*db_);
    EXPECT_TRUE(db_schema::update_schema(*db_));
    EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
    std::vector<std::string> after = schema_lines(*db_);
    ASSERT_EQ(after.size(), before.size() + added);
    after.resize(before.size());
    EXPECT_EQ(after, before);
    EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  }

  std::vector<std::string> new_schema_;
  std::vector<std::string> new_data_;
};

TEST_F(UpgradeTest, From1009) {
  downgrade(*db_, "1.009");
  expect_upgraded();
}

TEST_F(UpgradeTest, From1003) {
  downgrade(*db_, "1.003");
  expect_upgraded();
}

TEST_F(UpgradeTest, From1001) {
  downgrade(*db_, "1.001");
  expect_upgraded();
}

// The old link table had no foreign keys: entries of deleted songs or
// playlists are left out instead of failing the whole upgrade.
TEST_F(UpgradeTest, From1006WithEntriesOfDeletedSongsAndPlaylists) {
  downgrade(*db_, "1.006");
  exec("INSERT INTO playlist_songs VALUES (1, 99, 5), (7, 1, 6), (7, 99, 7)");
  expect_upgraded();
}

TEST_F(UpgradeTest, From1003WithAnEmptyLogGetsTheSeedRow) {
  downgrade(*db_, "1.003", true);
  ASSERT_TRUE(db_schema::update_schema(*db_));
  // One seed row, after every id the log ever gave (AUTOINCREMENT).
  EXPECT_EQ(text("SELECT group_concat(cl_object_type, ',') FROM change_log"), "-1");
  EXPECT_EQ(number("SELECT cl_id FROM change_log"),
            number("SELECT seq FROM sqlite_sequence WHERE name = 'change_log'"));
  EXPECT_GT(number("SELECT cl_id FROM change_log"), 1);
}

TEST_F(UpgradeTest, From1003WithEntriesGetsNoSeedRow) {
  downgrade(*db_, "1.003", true);
  exec(
      "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) "
      "VALUES (3, 1, 1, 0)");
  ASSERT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(number("SELECT count(*) FROM change_log WHERE cl_object_type = -1"), 0);
}

TEST_F(UpgradeTest, CurrentLibraryIsLeftUntouched) {
  exec("UPDATE kv_store SET kv_value = 'kept' WHERE kv_key = 'sync_compat_list'");
  const std::vector<std::string> schema = schema_lines(*db_);
  EXPECT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(schema_lines(*db_), schema);
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'sync_compat_list'"), "kept");
}

// A library of the current version made by an earlier program still has
// the trigger that kept the log silent until the first merge, and lacks
// the one that logs reorders and the index of the artist-album pairs by
// album: the label stays, the first goes, the others come, and changes are
// logged at once.
TEST_F(UpgradeTest, CurrentLibraryLosesTheTriggerThatSilencedTheLog) {
  exec("DROP TRIGGER song2playlist_update_trigger_1");
  exec("DROP INDEX alar_al_id_index");
  exec(
      "CREATE TRIGGER change_log_before_insert BEFORE INSERT ON change_log WHEN "
      "new.cl_object_type > 0 AND 0 = (SELECT COALESCE(MAX(COALESCE(sp_last_sync_remote, 0)) + "
      "MAX(coalesce(sp_last_sync_local, 0)),0) FROM sync_points) BEGIN SELECT RAISE(IGNORE); END");
  exec("UPDATE sync_points SET sp_last_sync_local = 0, sp_last_sync_remote = 0");
  const std::int64_t before = number("SELECT count(*) FROM change_log");
  exec("UPDATE songs SET song_title = 'Silent' WHERE song_id = 1");
  ASSERT_EQ(number("SELECT count(*) FROM change_log"), before - 1);  // pruned, nothing logged
  EXPECT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  exec("UPDATE songs SET song_title = 'Heard' WHERE song_id = 1");
  EXPECT_EQ(number("SELECT count(*) FROM change_log WHERE cl_object_type = 3 AND cl_rowid = 1"), 1);
}

// A library of the current version made by an earlier program lacks the
// playlists' naming times (the column, the triggers that set it, the
// deletion trigger that records it) and the trigger that logs a
// playlist's order: all come, the label stays; the playlists there are
// keep an unknown time, whose deletion records none; new and renamed
// playlists are named at once.
TEST_F(UpgradeTest, CurrentLibraryGainsThePlaylistsNamingTimesAndOrderLog) {
  exec("DROP TRIGGER playlist_named_insert_trigger");
  exec("DROP TRIGGER playlist_named_update_trigger");
  exec("DROP TRIGGER song2playlist_order_trigger");
  exec("DROP TRIGGER playlist_delete_trigger");
  exec(
      "CREATE TRIGGER playlist_delete_trigger AFTER DELETE ON playlists BEGIN DELETE FROM "
      "change_log WHERE cl_object_type IN (1,2) AND cl_rowid=old.playlist_id; INSERT INTO "
      "change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related, cl_description) "
      "VALUES(1, 3, old.playlist_id, 0, old.playlist_name); DELETE FROM object_flags WHERE "
      "objflags_object_type = 1 AND objflags_rowid = old.playlist_id; END");
  // Nor does it record which naming times an unconfirmed run stamped.
  exec("DROP TRIGGER unconfirmed_namings_trigger");
  exec("ALTER TABLE playlists DROP COLUMN playlist_named_at");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Old'), ('Older')");
  EXPECT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  EXPECT_EQ(number("SELECT count(*) FROM playlists WHERE playlist_named_at IS NULL AND "
                   "playlist_name IN ('Old', 'Older')"),
            2);
  exec("INSERT INTO playlists (playlist_name) VALUES ('New')");
  exec("UPDATE playlists SET playlist_name = 'Renamed' WHERE playlist_name = 'Older'");
  EXPECT_EQ(number("SELECT count(*) FROM playlists WHERE playlist_named_at > 1000000000"), 2);
  exec("DELETE FROM playlists WHERE playlist_name IN ('Old', 'New')");
  EXPECT_EQ(text("SELECT group_concat(cl_description || '@' || (cl_rowid_related > 0)) FROM "
                 "(SELECT * FROM change_log WHERE cl_object_type = 1 AND cl_operation = 3 ORDER "
                 "BY cl_id)"),
            "Old@0,New@1");
}

// A library of the current version made by an earlier program has the
// rename trigger that kept only the latest name a playlist left: the
// trigger is replaced, the label stays, nothing else changes, and from
// then on every name a playlist leaves is kept, once, the latest last.
TEST_F(UpgradeTest, CurrentLibraryKeepsTheNamesAPlaylistLeft) {
  exec("DROP TRIGGER playlist_update_trigger");
  exec(
      "CREATE TRIGGER playlist_update_trigger AFTER UPDATE ON playlists WHEN new.playlist_name "
      "<> old.playlist_name BEGIN DELETE FROM change_log WHERE cl_object_type=1 AND "
      "cl_rowid=old.playlist_id; INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, "
      "cl_rowid_related, cl_description) VALUES(1, 2, new.playlist_id, 0, old.playlist_name); "
      "END");
  const std::string kLeft =
      "SELECT group_concat(cl_description) FROM (SELECT * FROM change_log WHERE cl_object_type = "
      "1 AND cl_operation = 2 ORDER BY cl_id)";
  exec("UPDATE playlists SET playlist_name = 'Party' WHERE playlist_name = 'Mix'");
  exec("UPDATE playlists SET playlist_name = 'Club' WHERE playlist_name = 'Party'");
  ASSERT_EQ(text(kLeft), "Party");
  const std::vector<std::string> before = schema_lines(*db_);
  EXPECT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
  EXPECT_EQ(schema_lines(*db_).size(), before.size());
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  EXPECT_EQ(data_of(*db_), new_data_);
  exec("UPDATE playlists SET playlist_name = 'Gig' WHERE playlist_name = 'Club'");
  exec("UPDATE playlists SET playlist_name = 'Party' WHERE playlist_name = 'Gig'");
  exec("UPDATE playlists SET playlist_name = 'Dance' WHERE playlist_name = 'Party'");
  EXPECT_EQ(text(kLeft), "Club,Gig,Party");
  EXPECT_EQ(number("SELECT count(*) FROM change_log WHERE cl_object_type = 1 AND cl_operation = "
                   "1"),
            0);
}

// A library of the current version made by an earlier program lacks the
// indexes of the importer's artist and album lookups: they come, the label
// stays, nothing else changes, and the lookups read no whole table.
TEST_F(UpgradeTest, CurrentLibraryGainsTheLookupIndexes) {
  exec("DROP INDEX artists_name_lookup_index");
  exec("DROP INDEX albums_name_lookup_index");
  expect_repaired_in_place(2);
  EXPECT_EQ(data_of(*db_), new_data_);
  // The rows each lookup finds, and the steps it took through a whole table.
  auto lookup = [&](const char* sql, int& rows) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_->db().handle(), sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    const int scanned = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    sqlite3_finalize(stmt);
    return scanned;
  };
  int rows = -1;
  EXPECT_EQ(lookup("SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) = 'Alpha'", rows), 0);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(lookup("SELECT * FROM albums WHERE COALESCE ( album_name, '' ) = 'Xray' AND COALESCE "
                   "( album_artist_name, '' ) = ''",
                   rows),
            0);
  EXPECT_EQ(rows, 1);
}

// A library of the current version made by an earlier program lacks the
// table of the songs' field times and its trigger: both come, the label
// stays, every other object keeps its stored text, the fields edited
// before keep the time of their song's change, and a field change is
// recorded at once.
TEST_F(UpgradeTest, CurrentLibraryGainsTheSongsFieldTimes) {
  exec("DROP TRIGGER song_field_times_trigger");
  exec("DROP TABLE song_field_times");
  exec("UPDATE songs SET song_year = 1999, song_copyright = 'C' WHERE song_id = 2");
  exec("UPDATE change_log SET cl_timestamp = 1234 WHERE cl_object_type = 3 AND cl_rowid = 2");
  // The table takes the trigger that records unconfirmed stamps along.
  expect_repaired_in_place(3);
  const std::string kTimes =
      "SELECT group_concat(sft_song_id || ':' || sft_field || '@' || (CASE WHEN sft_time = 1234 "
      "THEN 'then' ELSE 'now' END)) FROM (SELECT * FROM song_field_times ORDER BY sft_song_id, "
      "sft_field)";
  EXPECT_EQ(text(kTimes), "2:4@then,2:7@then");
  exec("UPDATE songs SET song_year = 1999 WHERE song_id = 1");
  exec("UPDATE songs SET song_title = 'Deux' WHERE song_id = 2");
  EXPECT_EQ(text(kTimes), "1:7@now,2:2@now,2:4@then,2:7@then");
}

// A library of an earlier program gains the record of the stamps a run
// makes before its time is confirmed, empty; its songs and times stay, and
// from then on a field time stamped while a run is open names that run.
TEST_F(UpgradeTest, CurrentLibraryGainsTheRecordOfUnconfirmedRuns) {
  exec("DROP TRIGGER unconfirmed_field_times_trigger");
  exec("DROP TRIGGER unconfirmed_namings_trigger");
  exec("DROP TABLE unconfirmed_field_times");
  exec("DROP TABLE unconfirmed_namings");
  exec("DROP TABLE unconfirmed_runs");
  exec("UPDATE songs SET song_year = 1999 WHERE song_id = 2");
  const std::string kTimes =
      "SELECT group_concat(sft_song_id || ':' || sft_field) FROM (SELECT * FROM "
      "song_field_times ORDER BY sft_song_id, sft_field)";
  const std::string times = text(kTimes);
  expect_repaired_in_place(5);
  EXPECT_EQ(text(kTimes), times);
  EXPECT_EQ(number("SELECT count(*) FROM unconfirmed_runs"), 0);
  exec("UPDATE songs SET song_year = 2000 WHERE song_id = 1");
  EXPECT_EQ(number("SELECT count(*) FROM unconfirmed_field_times"), 0);
  exec(
      "INSERT INTO unconfirmed_runs (ur_first_position, ur_boot, ur_delta_ms, ur_floor, ur_open) "
      "VALUES (1, '', 0, 0, 0), (2, '', 0, 0, 1)");
  exec("UPDATE songs SET song_year = 2001 WHERE song_id = 2");
  EXPECT_EQ(text("SELECT group_concat(uft_song_id || ':' || uft_field || '@' || uft_run) FROM "
                 "unconfirmed_field_times"),
            "2:7@2");
  exec("INSERT INTO playlists (playlist_name) VALUES ('Gig')");
  EXPECT_EQ(text("SELECT group_concat(un_run) FROM unconfirmed_namings"), "2");
}

TEST_F(UpgradeTest, UnknownVersionRunsNoStepButIsLabelledCurrent) {
  exec("UPDATE kv_store SET kv_value = '2.000' WHERE kv_key = 'schema'");
  exec("UPDATE kv_store SET kv_value = 'old' WHERE kv_key = 'sync_compat_list'");
  EXPECT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.013");
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'sync_compat_list'"),
            "1.012 1.011 1.010 1.009");
}

// A failure other than an object already gone or already there undoes the
// whole upgrade: the old label stays and the answer is false. The rollback
// and the closing line tell the failure's own reason, also when the step
// ran another statement after it (1.006 switches legacy renames off as it
// returns).
TEST_F(UpgradeTest, RealFailureRollsBackAndKeepsTheLabel) {
  struct {
    const char* name;
    const char* version;
    const char* before;  // on the old database, before the upgrade
    const char* error;   // in the error line
    int code;            // the failure's code
  } cases[] = {
      {"a table the step needs is missing", "1.006", "DROP TABLE playlist_songs",
       "no such table: playlist_songs", SQLITE_ERROR},
      {"the database is full", "1.001", nullptr, "database or disk is full", SQLITE_FULL},
  };
  enable_error_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temp_dir dir;
    auto db = testing::open_standalone(dir.file("old.db"));
    ASSERT_TRUE(db_schema::create(*db, std::string("id"), 2));
    for (const char* sql : kData) ASSERT_TRUE(db->exec(sql));
    downgrade(*db, c.version);
    if (c.before != nullptr) {
      ASSERT_TRUE(db->exec(c.before));
    } else {  // not one page more than the data needs now
      ASSERT_TRUE(db->exec("VACUUM"));
      const std::int64_t pages = query_int(*db, "PRAGMA page_count");
      ASSERT_TRUE(db->exec("PRAGMA max_page_count = " + std::to_string(pages)));
    }
    const std::vector<std::string> schema = schema_lines(*db);
    const std::vector<std::string> data = data_of(*db);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(db_schema::update_schema(*db));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
    EXPECT_NE(log.find("db_schema::update_schema: the upgrade from \"" + std::string(c.version) +
                       "\" was rolled back (" + std::to_string(c.code) + ")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("orm::dbo::rollback: " + std::string(c.error) + " (" +
                       std::to_string(c.code) + ")"),
              std::string::npos)
        << log;
    EXPECT_EQ(schema_lines(*db), schema);
    EXPECT_EQ(data_of(*db), data);
    EXPECT_EQ(query_text(*db, "SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), c.version);
    EXPECT_TRUE(db->is_autocommit());
    EXPECT_EQ(query_int(*db, "PRAGMA legacy_alter_table"), 0);
  }
}

// A version read that fails leaves the library as it is: it is not taken
// for an unknown version, which would be labelled current unchanged.
TEST_F(UpgradeTest, AVersionThatCannotBeReadUpgradesNothing) {
  downgrade(*db_, "1.003");
  const std::vector<std::string> schema = schema_lines(*db_);
  // Refuses the first statement that reads kv_store's values.
  bool refused = false;
  sqlite3_set_authorizer(
      db_->db().handle(),
      [](void* done, int action, const char* table, const char* column, const char*, const char*) {
        bool& once = *static_cast<bool*>(done);
        if (once || action != SQLITE_READ || table == nullptr || column == nullptr ||
            std::string(table) != "kv_store" || std::string(column) != "kv_value")
          return SQLITE_OK;
        once = true;
        return SQLITE_DENY;
      },
      &refused);
  enable_error_log();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(db_schema::update_schema(*db_));
  const std::string log = ::testing::internal::GetCapturedStderr();
  sqlite3_set_authorizer(db_->db().handle(), nullptr, nullptr);
  EXPECT_TRUE(refused);
  EXPECT_NE(log.find("db_schema::update_schema: the schema version was not read: access to "
                     "kv_store.kv_value is prohibited"),
            std::string::npos)
      << log;
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.003");
  EXPECT_EQ(schema_lines(*db_), schema);
  EXPECT_TRUE(db_schema::update_schema(*db_));
  EXPECT_EQ(sorted(schema_lines(*db_)), new_schema_);
}

TEST_F(UpgradeTest, BusyDatabaseIsNotUpgraded) {
  downgrade(*db_, "1.009");
  auto other = testing::open_standalone(path());
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  auto impatient = testing::open_standalone(path(), 20);
  EXPECT_FALSE(db_schema::update_schema(*impatient));
  ASSERT_TRUE(other->exec("COMMIT"));
  EXPECT_EQ(text("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'"), "1.009");
  EXPECT_TRUE(db_schema::update_schema(*impatient));
}

TEST(SchemaVersionTest, CompatibilityListAndVersions) {
  EXPECT_EQ(db_schema::compat_list(), "1.012 1.011 1.010 1.009");
  EXPECT_EQ(db_schema::compat_list_insert_sql(),
            "INSERT INTO kv_store (kv_key, kv_value) VALUES('sync_compat_list','1.012 1.011 "
            "1.010 1.009')");
  EXPECT_EQ(db_schema::version_index("1.001"), 0u);
  EXPECT_EQ(db_schema::version_index("1.012"), 11u);
  EXPECT_EQ(db_schema::version_index("1.013"), 12u);
  EXPECT_EQ(db_schema::version_index("1.01"), 12u);
  EXPECT_EQ(db_schema::upgrade_steps[12].version, nullptr);

  struct {
    const char* version;
    const char* list;
    bool compatible;
  } cases[] = {
      {"1.013", "", true},
      {"1.009", "", true},
      {"1.010", "", true},
      {"1.012", "", true},
      {"1.001", "1.013", false},
      {"1.008", "", false},
      {"1.020", "1.019 1.013 1.012", true},
      {"1.020", "1.013", true},
      {"1.020", "1.012", false},
      {"1.020", "11.013 1.0131", false},  // no longer a substring match
      {"1.020", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db_schema::is_compatible_version(c.version, c.list), c.compatible)
        << c.version << " [" << c.list << "]";
  }
}

}  // namespace
}  // namespace core2
