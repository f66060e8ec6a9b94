// db_schema: the schema of library databases ("harmovanta.db", version
// "1.013") and the SQL vocabulary every library connection needs.
//
// register_functions adds to a connection what every library connection
// needs before it runs a statement of its own:
//   "mhash"(text)  the 32-bit MurmurHash2 (seed 0, never 0) of the text as an
//                  unsigned integer; NULL for a NULL argument
//   "NOCASE"       a replacement for SQLite's collation of that name that
//                  folds Latin-1, Latin Extended-A and Cyrillic as well as
//                  ASCII (core2::nocase_compare)
//   "nfc"(text), "nfd"(text)
//                  the text in Unicode normal form C or D
//                  (utils/unicode_normal_form.h); NULL for NULL. Tags are
//                  matched by their normal form C: the import's artist and
//                  album look-ups and the sync merge's song matching use
//                  them. No index or trigger of a library names them, so a
//                  library file needs neither to be read or written.
// Registering twice replaces the earlier definitions with identical ones.
//
// create builds a complete new library on an empty database: the eighteen
// tables of the row records (in the order of schema_tables), their link
// tables and indexes, the table "song_field_times", the table "alar", the
// table "song_edits", the tables "unconfirmed_runs",
// "unconfirmed_field_times" and "unconfirmed_namings", the 37 triggers and
// the two indexes of the
// importer's
// lookups
// (dbschema/triggers.h), the change-log seed row, the store rows, and the
// rows every library starts with (kv_store "song_count" 0, "schema",
// "sync_compat_list"; android_metadata "en_US"). create_plain builds the
// same tables (song_field_times among them) and rows without alar,
// song_edits, the unconfirmed runs' tables, triggers, lookup indexes, seed row and store rows: the
// layout of the diff databases that synchronisation exchanges. Both run in
// one write transaction: on any failure nothing is left behind and the
// answer is false (with an error line).
//
// update_schema brings an existing library of an older version to
// "1.013" by the steps of upgrade_steps, in one write transaction. A
// library of any version that still has the trigger
// "change_log_before_insert" loses it (the version label stays), so that
// its change log records every change from then on; one that lacks the
// index "alar_al_id_index" gains it, and so does one that lacks the table
// "song_field_times" (filled with the song's change time for every field
// that differs from the song's first-inserted row) or its trigger, the
// trigger that logs a playlist's reorders, the playlists' naming times
// (the column "playlist_named_at", unknown for the playlists there are,
// with the triggers that set it and the deletion trigger that records
// it), the table "song_edits" (created empty), the tables of unconfirmed
// runs with their trigger (created empty), or the indexes of the
// importer's lookups, "artists_name_lookup_index" and
// "albums_name_lookup_index" (an older program opens such a library as
// before: an index changes no result). A step
// statement that fails because the object it drops is already gone, or the
// object or column it adds is already there, is passed over; any other
// failure (I/O, full disk, busy, corruption, a missing table) rolls the
// whole upgrade back, keeps the old label and answers false.
//
// Synchronisation asks is_compatible_version about the databases of other
// devices: their "schema" and "sync_compat_list" values.
//
// Thread safety: every function works on the connection it is given, on
// that connection's thread. create and update_schema take the process-wide
// write lock for their transaction.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_DB_SCHEMA_H_
#define HARMOVANTA_CORE2_DBSCHEMA_DB_SCHEMA_H_

#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>

#include "dbschema/sync_point.h"
#include "orm/status.h"

namespace orm {
class dbo;
class schema_builder;
}  // namespace orm

namespace core2 {

class db_schema {
 public:
  // The version this program writes.
  static constexpr const char* current_version = "1.013";
  // The store type of a library made by this program.
  static constexpr int library_store_type = sync_point::type_library;

  // Registers "mhash", "nfc", "nfd" and the "NOCASE" collation; the status
  // of the first that failed, else ok. A connection without them must not
  // write to a library: its triggers call "mhash", and its indexes are
  // ordered by this "NOCASE".
  static orm::status register_functions(orm::dbo& db);

  // A full new library; with a store id, "store_id" and "store_type" are
  // written too. True when everything was created.
  static bool create(orm::dbo& db, const std::optional<std::string>& store_id, int store_type);
  // As create with a store id, for a file that another process may be
  // building at the same moment: once the write lock is held, a database
  // that holds any table is left untouched (already_built).
  enum class creation { created, already_built, failed };
  static creation create_unless_built(orm::dbo& db, const std::string& store_id, int store_type);
  // A new database with the library's tables, indexes and rows but no
  // literal statements, no change-log seed row and no store rows.
  static bool create_plain(orm::dbo& db);
  // Adds the eighteen table descriptions of the library to `builder`, in
  // the order they are created.
  static void schema_tables(orm::schema_builder& builder);

  // Brings the library on `db` to current_version; true when it is there.
  static bool update_schema(orm::dbo& db);

  // One row of the step table: the step that takes a database labelled
  // `version` to the next version, and whether a database of `version` can
  // be synchronised with a current one without being upgraded. The table
  // ends with a row whose version is null.
  struct upgrade_step {
    const char* version;
    orm::status (*run)(orm::dbo& db);
    bool compatible;
  };
  static const upgrade_step upgrade_steps[];

  // The versions of the step table from the last row backwards while they
  // are compatible, joined by single blanks: "1.012 1.011 1.010 1.009".
  static std::string compat_list();
  // The position of the row of `version` (compared byte-wise), or that of
  // the end row when there is none.
  static std::size_t version_index(const std::string& version);
  // Whether a database labelled `version` with the compatibility list
  // `compat` can be synchronised with this one: the current version; a
  // known version whose row and every later row are compatible; or an
  // unknown (newer) version whose list names the current version as one of
  // its blank-separated entries.
  static bool is_compatible_version(const std::string& version, const std::string& compat);

  // The steps. Each runs its statements in order and answers the status
  // of the first statement that failed for real, with an error line.
  static orm::status upgrade_1_001(orm::dbo& db);
  static orm::status upgrade_1_002(orm::dbo& db);
  static orm::status upgrade_1_003(orm::dbo& db);
  static orm::status upgrade_1_004(orm::dbo& db);
  static orm::status upgrade_1_005(orm::dbo& db);
  static orm::status upgrade_1_006(orm::dbo& db);
  static orm::status upgrade_1_007(orm::dbo& db);
  static orm::status upgrade_1_008(orm::dbo& db);
  static orm::status upgrade_1_009(orm::dbo& db);
  static orm::status upgrade_1_010(orm::dbo& db);
  static orm::status upgrade_1_011(orm::dbo& db);
  static orm::status upgrade_1_012(orm::dbo& db);

  // "INSERT INTO kv_store (kv_key, kv_value) VALUES('sync_compat_list','"
  // followed by compat_list() and "')": how a new library and an upgrade
  // write the list.
  static std::string compat_list_insert_sql();

  db_schema() = delete;
};

// The "mhash" SQL function.
void mhash_sql_function(sqlite3_context* context, int argc, sqlite3_value** argv);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_DB_SCHEMA_H_
