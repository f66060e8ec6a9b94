// Building a new library database.

#include <cstdint>
#include <string>

#include "dbschema/change_log_codes.h"
#include "dbschema/change_log_entry.h"
#include "dbschema/db_schema.h"
#include "dbschema/deleted_server_song.h"
#include "dbschema/event.h"
#include "dbschema/genre.h"
#include "dbschema/kv_store.h"
#include "dbschema/object_flags.h"
#include "dbschema/playlist.h"
#include "dbschema/recognized_song.h"
#include "dbschema/song.h"
#include "dbschema/song_listen.h"
#include "dbschema/song_upload.h"
#include "dbschema/sp_song.h"
#include "dbschema/triggers.h"
#include "orm/dbo.h"
#include "orm/schema_builder.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

// Builds the library on `db` in one transaction; `full` adds the literal
// statements, the change-log seed row and, with a store id, the store rows.
// With `unless_built`, a database that holds tables once the write lock is
// held (another process built it meanwhile) is left as it is.
db_schema::creation build(orm::dbo& db, bool full, const std::optional<std::string>& store_id,
                          int store_type, bool unless_built) {
  // Registration comes before any schema statement because the library's indexes are ordered by
  // its own "NOCASE", which the connection must know when they are built.
  const orm::status registered = db_schema::register_functions(db);
  if (!registered) {
    write_error_log("db_schema::create: the library's SQL functions were not registered: %s",
                    registered.to_string().c_str());
    return db_schema::creation::failed;
  }
  orm::transaction transaction(db);
  if (!transaction.began()) {
    write_error_log("db_schema::create: cannot begin a write transaction: %s",
                    transaction.begin_status().to_string().c_str());
    transaction.rollback(transaction.begin_status());
    return db_schema::creation::failed;
  }
  // The count is taken inside the transaction: a check made before it could miss a build that
  // another process finishes while this one waits for the lock. sqlite_master also lists indexes
  // and triggers, so any schema object counts as built.
  if (unless_built) {
    std::int64_t tables = 0;
    const orm::query_result counted =
        db.select_first_int64("SELECT count(*) FROM sqlite_master", tables);
    if (!counted) {
      const orm::status& failure = counted.status();
      write_error_log("db_schema::create: cannot read the schema: %s", failure.to_string().c_str());
      transaction.rollback(failure);
      return db_schema::creation::failed;
    }
    if (tables != 0) {
      // Nothing has been written yet; the rollback only ends the transaction, and the caller gets
      // an answer distinct from a failure.
      transaction.rollback(orm::status::aborted("the schema was built meanwhile"));
      return db_schema::creation::already_built;
    }
  }

  orm::schema_builder builder(db);
  db_schema::schema_tables(builder);
  // Added in both modes, unlike the statements below, which a plain build goes without.
  builder.add_statement(schema_sql::song_field_times_table);
  if (full) {
    builder.add_statement(schema_sql::alar_table);
    builder.add_statement(schema_sql::alar_album_index);
    builder.add_statement(schema_sql::song_edits_table);
    builder.add_statement(schema_sql::unconfirmed_runs_table);
    builder.add_statement(schema_sql::unconfirmed_field_times_table);
    builder.add_statement(schema_sql::unconfirmed_namings_table);
    builder.add_statement(schema_sql::artist_lookup_index);
    builder.add_statement(schema_sql::album_lookup_index);
    // The triggers are queued after the tables and indexes they may refer to.
    for (const char* trigger : schema_sql::triggers) builder.add_statement(trigger);
  }
  // The status of the first failed statement run here.
  orm::status failure = builder.create();
  // The status converts to true while it is ok, so "if (failure && ...)" means that no step has
  // failed so far. Each later step is skipped after the first error, and that error is the one
  // logged and passed to the rollback.
  if (failure && full) failure = db.exec(HV_SQL_CHANGE_LOG_SEED_ROW);
  if (failure && full && store_id) {
    kv_store_snapshot store;
    failure = store.set_store_id(db, *store_id);
    if (failure) failure = store.set_store_type(db, store_type);
  }
  // The rows every library starts with; the title index of the frozen song
  // copies exists only while the tables are built.
  const std::string closing[] = {
      "DROP INDEX const_songs_song_title_nocase_index",
      "INSERT INTO kv_store (kv_key, kv_value) VALUES('song_count',0)",
      "CREATE TABLE android_metadata (locale TEXT DEFAULT 'en_US')",
      "INSERT INTO android_metadata VALUES ('en_US')",
      "INSERT INTO kv_store (kv_key, kv_value) VALUES('schema','1.013')",
      db_schema::compat_list_insert_sql(),
  };
  // These run in both modes and in this order. The DROP needs the index the builder has just made;
  // if it were missing, the statement would fail and undo the whole build. The schema label
  // '1.013' is not among the upgrade steps' versions, so update_schema runs none of them on a new
  // library.
  for (const std::string& sql : closing) {
    if (!failure) break;
    failure = db.exec(sql);
  }

  // Tables, triggers and rows share one transaction, so a failure at any step leaves no half-built
  // library behind for a later start to find.
  if (!failure) {
    transaction.rollback(failure);
    write_error_log("db_schema::create: failed: %s; nothing was created",
                    failure.to_string().c_str());
    return db_schema::creation::failed;
  }
  const orm::status committed = transaction.commit();
  if (!committed) {
    write_error_log("db_schema::create: commit failed: %s", committed.to_string().c_str());
    return db_schema::creation::failed;
  }
  return db_schema::creation::created;
}

}  // namespace

// The tables described by record types; those written as literal SQL are added in build instead.
// playlist_songs has no line of its own because playlist declares it as a relation. The upgrade
// steps do not go through this list, so a table added here reaches new libraries only, and
// existing ones need a statement in the upgrade or repair code as well.
void db_schema::schema_tables(orm::schema_builder& builder) {
  builder.add_table(genre::table());
  builder.add_table(genre_set_with_genres::table());
  builder.add_table(song::table());
  builder.add_table(const_song::table());
  builder.add_table(artist::table());
  builder.add_table(album::table());
  builder.add_table(playlist::table());
  builder.add_table(kv_entry::table());
  builder.add_table(sync_point::table());
  builder.add_table(change_log_entry::table());
  builder.add_table(deleted_server_song::table());
  builder.add_table(song_upload::table());
  builder.add_table(song_listen::table());
  builder.add_table(recognized_song::table());
  builder.add_table(artwork::table());
  builder.add_table(object_flags::table());
  builder.add_table(event::table());
  builder.add_table(sp_song::table());
}

// Does not look for existing tables first: a database that already has android_metadata fails at
// that CREATE TABLE, if not earlier, and is rolled back. Without a store id the store type is not
// written either.
bool db_schema::create(orm::dbo& db, const std::optional<std::string>& store_id, int store_type) {
  return build(db, true, store_id, store_type, false) == creation::created;
}

// Returns the full three-way answer, so that a caller that lost the race to another process can
// tell already_built from failed.
db_schema::creation db_schema::create_unless_built(orm::dbo& db, const std::string& store_id,
                                                   int store_type) {
  return build(db, true, store_id, store_type, true);
}

// Leaves out the triggers, the literal tables and indexes queued for a full build, the change-log
// seed row and the store rows, but still writes the closing rows. The store type 0 is never used
// here.
bool db_schema::create_plain(orm::dbo& db) {
  return build(db, false, std::nullopt, 0, false) == creation::created;
}

}  // namespace core2
