// Upgrading a library database of an older version, and the compatibility
// of other devices' databases.

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include "dbschema/change_log_codes.h"
#include "dbschema/db_schema.h"
#include "dbschema/playlist.h"
#include "dbschema/sp_song.h"
#include "dbschema/triggers.h"
#include "orm/dbo.h"
#include "orm/schema_builder.h"
#include "orm/table.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool ends_with(const std::string& text, const char* suffix) {
  const std::size_t n = std::char_traits<char>::length(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Whether an upgrade statement failed only because its work was already
// done: the index or trigger it drops is gone, or the table, index,
// trigger or column it adds is there. `may_be_refused` also passes a
// constraint refusal (an insert of a key that exists).
bool failed_as_expected(int code, const std::string& message, bool may_be_refused) {
  if (may_be_refused && (code & 0xff) == SQLITE_CONSTRAINT) return true;
  if ((code & 0xff) != SQLITE_ERROR) return false;
  return starts_with(message, "no such index: ") || starts_with(message, "no such trigger: ") ||
         ends_with(message, " already exists") || starts_with(message, "duplicate column name: ");
}

// Writes the error line of a real failure `why` of upgrade step `step`
// and answers it (a query that found no row answers SQLITE_ERROR).
orm::status fail(const char* step, const std::string& what, orm::status why) {
  if (why.ok()) why = orm::status(SQLITE_ERROR, "no row came");
  write_error_log("db_schema::%s: \"%s\" failed (%d): %s", step, what.c_str(), why.code(),
                  why.message().c_str());
  return why;
}

// A failure `why` judged for upgrade step `step`: ok when it is passed
// over, otherwise `why` with an error line.
orm::status judge_failure(const char* step, const std::string& what, orm::status why,
                          bool may_be_refused = false) {
  if (failed_as_expected(why.code(), why.message(), may_be_refused)) return orm::status();
  return fail(step, what, std::move(why));
}

// Runs one statement of upgrade step `step`; ok when it succeeded or
// failed as expected.
orm::status run(orm::dbo& db, const char* step, const std::string& sql,
                bool may_be_refused = false) {
  orm::status done = db.exec(sql);
  if (done) return done;
  return judge_failure(step, sql, std::move(done), may_be_refused);
}

orm::status run_all(orm::dbo& db, const char* step, std::initializer_list<const char*> statements) {
  for (const char* sql : statements) {
    orm::status done = run(db, step, sql);
    if (!done) return done;
  }
  return orm::status();
}

// Runs a schema builder's whole build as part of upgrade step `step`. The
// builder stops at its first failure, which is judged like a statement's.
orm::status run_builder(const char* step, orm::schema_builder& builder) {
  orm::status built = builder.create();
  if (built) return built;
  return judge_failure(step, "schema build", std::move(built));
}

// Renames tables the way SQLite did before 3.26 for as long as it lives:
// the bodies of triggers on other tables keep naming the old table. A
// table rebuilt through a rename would otherwise leave every trigger that
// names it pointing at the renamed copy, which the rebuild then drops.
class legacy_alter_table {
 public:
  explicit legacy_alter_table(orm::dbo& db) : _db(db) {
    orm::ignore(_db.exec("PRAGMA legacy_alter_table=ON"), "a pragma cannot fail on an open file");
  }
  ~legacy_alter_table() {
    orm::ignore(_db.exec("PRAGMA legacy_alter_table=OFF"), "a pragma cannot fail on an open file");
  }
  legacy_alter_table(const legacy_alter_table&) = delete;
  legacy_alter_table& operator=(const legacy_alter_table&) = delete;

 private:
  orm::dbo& _db;
};

}  // namespace

const db_schema::upgrade_step db_schema::upgrade_steps[] = {
    {"1.001", &db_schema::upgrade_1_001, false},
    {"1.002", &db_schema::upgrade_1_002, false},
    {"1.003", &db_schema::upgrade_1_003, false},
    {"1.004", &db_schema::upgrade_1_004, false},
    {"1.005", &db_schema::upgrade_1_005, false},
    {"1.006", &db_schema::upgrade_1_006, false},
    {"1.007", &db_schema::upgrade_1_007, false},
    {"1.008", &db_schema::upgrade_1_008, false},
    {"1.009", &db_schema::upgrade_1_009, true},
    {"1.010", &db_schema::upgrade_1_010, true},
    {"1.011", &db_schema::upgrade_1_011, true},
    {"1.012", &db_schema::upgrade_1_012, true},
    {nullptr, nullptr, false},
};

namespace {
constexpr std::size_t kStepCount =
    sizeof db_schema::upgrade_steps / sizeof db_schema::upgrade_steps[0] - 1;
}  // namespace

std::string db_schema::compat_list() {
  std::string list;
  for (std::size_t i = kStepCount; i > 0 && upgrade_steps[i - 1].compatible; --i) {
    if (!list.empty()) list += ' ';
    list += upgrade_steps[i - 1].version;
  }
  return list;
}

std::string db_schema::compat_list_insert_sql() {
  return "INSERT INTO kv_store (kv_key, kv_value) VALUES('sync_compat_list','" + compat_list() +
         "')";
}

std::size_t db_schema::version_index(const std::string& version) {
  std::size_t i = 0;
  while (upgrade_steps[i].version != nullptr && version != upgrade_steps[i].version) ++i;
  return i;
}

bool db_schema::is_compatible_version(const std::string& version, const std::string& compat) {
  if (version == current_version) return true;
  std::size_t i = version_index(version);
  if (i < kStepCount) {
    for (; i < kStepCount; ++i) {
      if (!upgrade_steps[i].compatible) return false;
    }
    return true;
  }
  std::istringstream entries(compat);
  std::string entry;
  while (entries >> entry) {
    if (entry == current_version) return true;
  }
  return false;
}

namespace {

// A library that gains the table of field times records, for every field
// of a song that differs from the song's first-inserted row, the song's
// change time (0 when the log has none): a later change of another field
// moves the song's change time, but no longer the time of these.
constexpr const char* kRecordFieldTimes =
    "INSERT OR IGNORE INTO song_field_times (sft_song_id, sft_field, sft_time) SELECT s.song_id, "
    "f.column1, COALESCE((SELECT MAX(cl_timestamp) FROM change_log WHERE cl_object_type "
    "= " HV_SQL_OBJECT_SONG " AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
    ", " HV_SQL_CHANGE_LOG_UPDATE
    ") AND cl_rowid = s.song_id), 0) FROM songs s JOIN const_songs c ON "
    "c.song_id = s.song_id, (VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)) f WHERE "
    "CASE f.column1 WHEN 1 THEN s.song_tag_state IS NOT c.song_tag_state WHEN 2 THEN "
    "s.song_title IS NOT c.song_title WHEN 3 THEN s.song_duration IS NOT c.song_duration WHEN 4 "
    "THEN s.song_copyright IS NOT c.song_copyright WHEN 5 THEN s.song_track IS NOT c.song_track "
    "WHEN 6 THEN s.song_disc_number IS NOT c.song_disc_number WHEN 7 THEN s.song_year IS NOT "
    "c.song_year WHEN 8 THEN s.song_artist_id IS NOT c.song_artist_id WHEN 9 THEN "
    "s.song_album_id IS NOT c.song_album_id ELSE s.song_genset_id IS NOT c.song_genset_id END";

orm::status add_field_times(orm::dbo& db) {
  const char* const kFind =
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'song_field_times'";
  std::int64_t present = 0;
  const orm::query_result found = db.select_first_int64(kFind, present);
  if (!found) return fail("update_schema", kFind, found.status());
  if (present == 0) {
    orm::status added = run(db, "update_schema", schema_sql::song_field_times_table);
    if (added) added = run(db, "update_schema", kRecordFieldTimes);
    if (!added) return added;
  }
  return run(db, "update_schema", schema_sql::song_field_times_trigger);
}

// The playlists' naming times: the column (unknown, NULL, for the
// playlists there are), the triggers that set it, and the deletion trigger
// that records it.
constexpr const char* kOldPlaylistDeleteTrigger =
    "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
    "'playlist_delete_trigger' AND sql NOT LIKE '%playlist_named_at%'";

orm::status add_naming_times(orm::dbo& db) {
  orm::status done =
      run(db, "update_schema", "ALTER TABLE playlists ADD COLUMN playlist_named_at INTEGER");
  std::int64_t old_trigger = 0;
  if (done) {
    const orm::query_result found = db.select_first_int64(kOldPlaylistDeleteTrigger, old_trigger);
    if (!found) return fail("update_schema", kOldPlaylistDeleteTrigger, found.status());
  }
  if (done && old_trigger != 0)
    done = run(db, "update_schema", "DROP TRIGGER playlist_delete_trigger");
  if (done) done = run(db, "update_schema", schema_sql::playlist_delete_trigger);
  if (done) done = run(db, "update_schema", schema_sql::playlist_named_insert_trigger);
  if (done) done = run(db, "update_schema", schema_sql::playlist_named_update_trigger);
  return done;
}

// The rename trigger that keeps the names a playlist left before: a
// library of an earlier program has one that kept the latest only.
constexpr const char* kOldPlaylistRenameTrigger =
    "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
    "'playlist_update_trigger' AND sql NOT LIKE '%cl_description IN%'";

orm::status keep_left_names(orm::dbo& db) {
  std::int64_t old_trigger = 0;
  const orm::query_result found = db.select_first_int64(kOldPlaylistRenameTrigger, old_trigger);
  if (!found) return fail("update_schema", kOldPlaylistRenameTrigger, found.status());
  orm::status done;
  if (old_trigger != 0) done = run(db, "update_schema", "DROP TRIGGER playlist_update_trigger");
  if (done) done = run(db, "update_schema", schema_sql::playlist_update_trigger);
  return done;
}

// The statements of repair_library, also the last of every upgrade.
orm::status run_repairs(orm::dbo& db) {
  orm::status done = run(db, "update_schema", "DROP TRIGGER change_log_before_insert");
  if (done) done = run(db, "update_schema", schema_sql::song2playlist_update_trigger_1);
  if (done) done = run(db, "update_schema", schema_sql::song2playlist_order_trigger);
  if (done) done = run(db, "update_schema", schema_sql::alar_album_index);
  if (done) done = run(db, "update_schema", schema_sql::artist_lookup_index);
  if (done) done = run(db, "update_schema", schema_sql::album_lookup_index);
  if (done) done = add_field_times(db);
  if (done) done = add_naming_times(db);
  if (done) done = keep_left_names(db);
  // Libraries of earlier programs kept no user edits apart from the file's
  // values; their edits are known from here on.
  if (done) done = run(db, "update_schema", schema_sql::song_edits_table);
  // Nor did they tell which stamps a run made before its time was
  // confirmed; a library gains that empty.
  if (done) done = run(db, "update_schema", schema_sql::unconfirmed_runs_table);
  if (done) done = run(db, "update_schema", schema_sql::unconfirmed_field_times_table);
  if (done) done = run(db, "update_schema", schema_sql::unconfirmed_field_times_trigger);
  if (done) done = run(db, "update_schema", schema_sql::unconfirmed_namings_table);
  if (done) done = run(db, "update_schema", schema_sql::unconfirmed_namings_trigger);
  return done;
}

// Earlier versions made every library with a trigger that dropped each
// change-log row until the device had merged a peer once. A peer that
// copied the whole library before then never learnt of the changes made in
// between: they were in no log. The log now records from the start, and a
// stored library of the current version loses the trigger here, without a
// new version label (peers of the previous version read these libraries
// as before: the log only holds more rows).
//
// The same goes for the triggers that log reorders of playlists and their
// order, the index of the artist-album pairs by album, the times of songs'
// field changes with their trigger, the playlists' naming times with
// theirs, the table of the user's song edits, and the indexes of the
// importer's artist and album lookups, and the record of the stamps made
// before a run's time was confirmed, which libraries of earlier programs
// lack; and for the rename trigger that keeps the names a playlist left
// before, where theirs kept the latest only. (Peers of earlier programs
// pass over the extra tables and column in the files this library sends
// them, and over the naming time a deletion records; they read every
// rename row of a playlist as a name it left.)
bool repair_library(orm::dbo& db) {
  const char* const kFind =
      "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
      "'change_log_before_insert') + (SELECT count(*) = 0 FROM sqlite_master WHERE type = "
      "'trigger' AND name = 'song2playlist_update_trigger_1') + (SELECT count(*) = 0 FROM "
      "sqlite_master WHERE type = 'index' AND name = 'alar_al_id_index') + (SELECT count(*) = "
      "0 FROM sqlite_master WHERE type = 'table' AND name = 'song_field_times') + (SELECT "
      "count(*) = 0 FROM sqlite_master WHERE type = 'trigger' AND name = "
      "'song_field_times_trigger') + (SELECT count(*) = 0 FROM sqlite_master WHERE type = "
      "'trigger' AND name = 'song2playlist_order_trigger') + (SELECT count(*) < 2 FROM "
      "sqlite_master WHERE type = 'trigger' AND name IN ('playlist_named_insert_trigger', "
      "'playlist_named_update_trigger')) + (SELECT count(*) FROM sqlite_master WHERE type = "
      "'trigger' AND name = 'playlist_delete_trigger' AND sql NOT LIKE '%playlist_named_at%') + "
      "(SELECT count(*) = 0 FROM sqlite_master WHERE type = "
      "'table' AND name = 'song_edits') + (SELECT count(*) = 0 FROM sqlite_master WHERE type = "
      "'index' AND name = 'artists_name_lookup_index') + (SELECT count(*) = 0 FROM "
      "sqlite_master WHERE type = 'index' AND name = 'albums_name_lookup_index') + (SELECT "
      "count(*) < 5 FROM sqlite_master WHERE name IN ('unconfirmed_runs', "
      "'unconfirmed_field_times', 'unconfirmed_field_times_trigger', 'unconfirmed_namings', "
      "'unconfirmed_namings_trigger')) + (SELECT count(*) FROM sqlite_master WHERE type = "
      "'trigger' AND name = 'playlist_update_trigger' AND sql NOT LIKE '%cl_description IN%')";
  std::int64_t repairs = 0;
  const orm::query_result found = db.select_first_int64(kFind, repairs);
  if (!found) return fail("update_schema", kFind, found.status()).ok();
  if (repairs == 0) return true;
  orm::transaction transaction(db);
  if (!transaction.began()) {
    transaction.rollback(transaction.begin_status());
    return false;
  }
  const orm::status repaired = run_repairs(db);
  if (!repaired) {
    transaction.rollback(repaired);
    return false;
  }
  const orm::status committed = transaction.commit();
  if (!committed) return fail("update_schema", "COMMIT", committed).ok();
  write_log("db_schema::update_schema: the library was repaired in place");
  return true;
}

}  // namespace

bool db_schema::update_schema(orm::dbo& db) {
  std::string version;
  // A version that could not be read is not an unknown one: that would be
  // labelled current without its upgrade steps.
  const orm::query_result read =
      db.select_string("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'", version);
  if (read.failed()) {
    write_error_log("db_schema::update_schema: the schema version was not read: %s",
                    read.status().to_string().c_str());
    return false;
  }
  if (version == current_version) return repair_library(db);

  orm::transaction transaction(db);
  if (!transaction.began()) {
    write_error_log("db_schema::update_schema: cannot begin a write transaction: %s",
                    transaction.begin_status().to_string().c_str());
    transaction.rollback(transaction.begin_status());
    return false;
  }
  orm::status upgraded;
  for (std::size_t i = version_index(version); upgraded && i < kStepCount; ++i) {
    upgraded = upgrade_steps[i].run(db);
  }
  if (upgraded)
    upgraded = run(db, "update_schema", "DELETE FROM kv_store WHERE kv_key = 'sync_compat_list'");
  if (upgraded) upgraded = run(db, "update_schema", compat_list_insert_sql());
  if (upgraded)
    upgraded =
        run(db, "update_schema", "UPDATE kv_store SET kv_value = '1.013' WHERE kv_key = 'schema'");
  if (upgraded) upgraded = run_repairs(db);
  if (!upgraded) {
    transaction.rollback(upgraded);
    write_error_log("db_schema::update_schema: the upgrade from \"%s\" was rolled back (%d)",
                    version.c_str(), upgraded.code());
    return false;
  }
  const orm::status committed = transaction.commit();
  if (!committed) {
    write_error_log("db_schema::update_schema: commit failed: %s", committed.to_string().c_str());
    return false;
  }
  write_log("db_schema::update_schema: \"%s\" -> \"%s\"", version.c_str(), current_version);
  return true;
}

orm::status db_schema::upgrade_1_001(orm::dbo& db) {
  return run_all(
      db, "upgrade_1_001",
      {"DROP INDEX songs_song_title_index",
       "CREATE INDEX songs_song_title_nocase_index ON songs(song_title COLLATE NOCASE)",
       "CREATE INDEX genres_genre_name_nocase_index ON genres(genre_name COLLATE NOCASE)",
       "CREATE INDEX artists_artist_name_nocase_index ON artists(artist_name COLLATE "
       "NOCASE)",
       "CREATE INDEX albums_album_name_nocase_index ON albums(album_name COLLATE NOCASE)",
       "CREATE INDEX playlists_playlist_name_nocase_index ON playlists(playlist_name "
       "COLLATE NOCASE)"});
}

orm::status db_schema::upgrade_1_002(orm::dbo&) { return orm::status(); }

orm::status db_schema::upgrade_1_003(orm::dbo& db) {
  constexpr const char* kStep = "upgrade_1_003";
  // The trigger that kept the log silent until the first merge is dropped
  // for good (see repair_library).
  orm::status dropped = run(db, kStep, "DROP TRIGGER change_log_before_insert");
  if (!dropped) return dropped;
  // An empty log gets the seed row that marks its start.
  const std::string count_sql = "SELECT COALESCE(MAX(cl_id), 0) FROM change_log";
  std::int64_t last_id = 0;
  const orm::query_result counted = db.select_first_int64(count_sql, last_id);
  if (!counted) return fail(kStep, count_sql, counted.status());
  if (last_id != 0) return orm::status();
  return run(db, kStep, HV_SQL_CHANGE_LOG_SEED_ROW);
}

orm::status db_schema::upgrade_1_004(orm::dbo& db) {
  return run(db, "upgrade_1_004",
             "CREATE TABLE events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, event_timestamp "
             "INTEGER, event_context TEXT, event_action TEXT)");
}

orm::status db_schema::upgrade_1_005(orm::dbo&) { return orm::status(); }

orm::status db_schema::upgrade_1_006(orm::dbo& db) {
  constexpr const char* kStep = "upgrade_1_006";
  legacy_alter_table legacy(db);
  // The renamed table takes its index along under the old name; drop it so
  // that the new table's index can be created under that name.
  orm::status done = run_all(
      db, kStep,
      {"DROP TRIGGER playlist_songs_insert_trigger", "DROP TRIGGER playlist_songs_delete_trigger",
       "DROP TRIGGER song2playlist_insert_trigger_0", "DROP TRIGGER song2playlist_insert_trigger_1",
       "DROP TRIGGER song2playlist_delete_trigger_0", "DROP TRIGGER song2playlist_delete_trigger_1",
       "ALTER TABLE playlist_songs RENAME TO pls_old", "DROP INDEX playlist_songs_prim_ix"});
  if (!done) return done;
  // The playlists' link table in its current layout, with its index.
  for (const auto& [name, relation] : playlist::table().many_refs()) {
    done = run(db, kStep, orm::create_table_sql(name, relation.columns));
    if (done) done = run(db, kStep, orm::create_link_index_sql(name, relation.columns));
    if (!done) return done;
  }
  // An old library may hold entries whose song or playlist is gone (the
  // old table had no foreign keys); the new one refuses them, and one of
  // them would fail the whole upgrade at every start. They are left out.
  constexpr const char* kOrphan =
      " pls_playlist_id NOT IN (SELECT playlist_id FROM playlists) OR pls_song_id NOT IN "
      "(SELECT song_id FROM songs)";
  std::int64_t orphans = 0;
  const std::string count_sql = std::string("SELECT count(*) FROM pls_old WHERE") + kOrphan;
  const orm::query_result counted = db.select_first_int64(count_sql, orphans);
  if (!counted) return fail(kStep, count_sql, counted.status());
  if (orphans > 0) {
    write_log(
        "db_schema::upgrade_1_006: %lld playlist entries without their playlist or song "
        "are left out",
        static_cast<long long>(orphans));
  }
  done = run(
      db, kStep,
      std::string("INSERT INTO playlist_songs SELECT * FROM pls_old WHERE NOT (") + kOrphan + ")");
  if (!done) return done;
  return run_all(db, kStep,
                 {"DROP TABLE pls_old", schema_sql::song2playlist_insert_trigger_1,
                  schema_sql::song2playlist_delete_trigger_1});
}

orm::status db_schema::upgrade_1_007(orm::dbo& db) {
  return run_all(db, "upgrade_1_007",
                 {"ALTER TABLE recognized_songs ADD COLUMN rs_date INTEGER DEFAULT 0",
                  "ALTER TABLE recognized_songs ADD COLUMN rs_longitude REAL DEFAULT 0",
                  "ALTER TABLE recognized_songs ADD COLUMN rs_latitude REAL DEFAULT 0"});
}

orm::status db_schema::upgrade_1_008(orm::dbo& db) {
  constexpr const char* kStep = "upgrade_1_008";
  orm::schema_builder builder(db);
  builder.add_table(sp_song::table());
  const orm::status built = run_builder(kStep, builder);
  if (!built) return built;
  return run(db, kStep,
             "ALTER TABLE sync_points ADD COLUMN sp_last_sync_timestamp INTEGER DEFAULT 0");
}

orm::status db_schema::upgrade_1_009(orm::dbo& db) {
  return run_all(
      db, "upgrade_1_009",
      {"DROP INDEX const_songs_song_filename_index",
       "DROP INDEX const_songs_song_title_nocase_index",
       "DROP INDEX const_songs_song_content_hash_index", "DROP INDEX songs_song_filename_index",
       "DROP INDEX songs_song_content_hash_index"});
}

orm::status db_schema::upgrade_1_010(orm::dbo& db) {
  return run_all(
      db, "upgrade_1_010",
      {"DROP TRIGGER playlist_songs_insert_trigger", "DROP TRIGGER playlist_songs_delete_trigger",
       "DROP TRIGGER song2playlist_insert_trigger_0",
       "DROP TRIGGER song2playlist_delete_trigger_0"});
}

orm::status db_schema::upgrade_1_011(orm::dbo& db) {
  constexpr const char* kStep = "upgrade_1_011";
  // The list row of a database that has one refuses the insert; the
  // upgrade rewrites it at its end anyway.
  const orm::status done =
      run_all(db, kStep,
              {"DROP TRIGGER song_update_trigger", schema_sql::song_update_trigger,
               "DROP TRIGGER song_delete_trigger_1", schema_sql::song_delete_trigger_1,
               "DROP TRIGGER playlist_delete_trigger", schema_sql::playlist_delete_trigger,
               schema_sql::artist_delete_trigger, schema_sql::album_delete_trigger});
  if (!done) return done;
  return run(db, kStep, compat_list_insert_sql(), true);
}

orm::status db_schema::upgrade_1_012(orm::dbo& db) {
  return run_all(db, "upgrade_1_012",
                 {"DROP TRIGGER song_delete_trigger_0", schema_sql::song_delete_trigger_0,
                  schema_sql::const_song_delete_trigger});
}

}  // namespace core2
