// The codes of the change log (table "change_log", dbschema/change_log_entry.h)
// as C++ constants and as the literals that SQL texts write:
//   - cl_object_type: an object kind of dbschema/object_kinds.h (playlist,
//     song), or an entry of a playlist's song list (cl_rowid the playlist,
//     cl_rowid_related the song);
//   - cl_operation: insert, update or delete;
//   - the seed row that marks the start of the log: -1 in both codes and
//     in both ids.
//
//   "SELECT cl_rowid FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
//   " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_CHANGE_LOG_CODES_H_
#define HARMOVANTA_CORE2_DBSCHEMA_CHANGE_LOG_CODES_H_

#include "dbschema/object_kinds.h"
#include "dbschema/sql_number.h"

namespace core2 {

// The kind of an entry of a playlist's song list, beside the object kinds.
constexpr int change_log_playlist_entry = 2;
#define HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY "2"

enum change_log_operation {
  change_log_insert = 1,
  change_log_update = 2,
  change_log_delete = 3,
};
#define HV_SQL_CHANGE_LOG_INSERT "1"
#define HV_SQL_CHANGE_LOG_UPDATE "2"
#define HV_SQL_CHANGE_LOG_DELETE "3"

// The codes and ids of the seed row.
constexpr int change_log_seed = -1;
#define HV_SQL_CHANGE_LOG_SEED "-1"

// The statement that writes the seed row.
#define HV_SQL_CHANGE_LOG_SEED_ROW                                                         \
  "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) "     \
  "VALUES(" HV_SQL_CHANGE_LOG_SEED ", " HV_SQL_CHANGE_LOG_SEED ", " HV_SQL_CHANGE_LOG_SEED \
  ", " HV_SQL_CHANGE_LOG_SEED ")"

static_assert(sql_number(HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY) == change_log_playlist_entry,
              "playlist entry kind in SQL");
static_assert(change_log_playlist_entry != object_playlist &&
                  change_log_playlist_entry != object_song,
              "the entry kind is apart from the object kinds the log holds");
static_assert(sql_number(HV_SQL_CHANGE_LOG_INSERT) == change_log_insert, "insert in SQL");
static_assert(sql_number(HV_SQL_CHANGE_LOG_UPDATE) == change_log_update, "update in SQL");
static_assert(sql_number(HV_SQL_CHANGE_LOG_DELETE) == change_log_delete, "delete in SQL");
static_assert(sql_number(HV_SQL_CHANGE_LOG_SEED) == change_log_seed, "seed in SQL");

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_CHANGE_LOG_CODES_H_
