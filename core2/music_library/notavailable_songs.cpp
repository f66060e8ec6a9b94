#include <string>

#include "core/dbo_manager.h"
#include "dbschema/change_log_codes.h"
#include "music_library/collections_manager.h"
#include "music_library/library_events.h"
#include "music_library/metadata.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

// A song that leaves this device is news for the peers, although none of
// its logged fields changes: its change-log row is written again after
// every position a peer has seen, with the kind and time it had (they
// decide conflicts), so that the next diff is not empty and carries the
// presence without the song. `ids`: "(id, ...)" of the songs to move; only
// those this device still holds are logged. Runs in the caller's write
// transaction; returns the first failing step's status.
orm::status log_again(orm::dbo& db, const std::string& ids) {
  std::int64_t seen = 0;
  const orm::query_result found =
      db.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", seen);
  if (!found) return found.status();
  const std::string moving =
      "SELECT song_id FROM songs WHERE song_sp_id IS NULL AND song_id IN " + ids;
  const std::string last_change =
      "FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
      " AND cl_rowid = songs.song_id AND cl_operation IN (" HV_SQL_CHANGE_LOG_INSERT
      ", " HV_SQL_CHANGE_LOG_UPDATE ") ORDER BY cl_id DESC LIMIT 1";
  orm::sqlite3stmt insert(
      db.db(),
      "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related, "
      "cl_timestamp) SELECT " HV_SQL_OBJECT_SONG ", COALESCE((SELECT cl_operation " +
          last_change +
          "), " HV_SQL_CHANGE_LOG_INSERT "), song_id, 0, COALESCE((SELECT cl_timestamp " +
          last_change + "), strftime('%s','now')) FROM songs WHERE song_id IN (" + moving + ")");
  const orm::status inserted = insert.run();
  if (!inserted) return inserted;
  orm::sqlite3stmt remove(db.db(),
                          "DELETE FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
                          " AND cl_id <= ? AND "
                          "cl_rowid IN (" +
                              moving + ")");
  remove.bind_int64(1, seen);
  return remove.run();
}

}  // namespace

bool collections_manager::move_songs_to_notavailable(const std::vector<std::int64_t>& song_ids,
                                                     int db_id) {
  if (song_ids.empty()) return true;
  orm::dbo& db = dbo_manager::instance().dbo(db_id);

  std::int64_t sync_point = 0;
  if (!db.select_first_int64("SELECT * FROM sync_points WHERE sp_name = 'notavailable'",
                             sync_point)) {
    orm::transaction t(db);
    const orm::status made =
        t.began() ? db.exec("INSERT INTO sync_points (sp_type,sp_name) values (2,'notavailable')")
                  : t.begin_status();
    if (!made) {
      write_error_log("collections_manager::move_songs_to_notavailable: no sync point (%d)",
                      made.code());
      return false;
    }
    sync_point = db.last_insert_rowid();
    if (!t.commit()) return false;
  }

  std::string ids = "(";
  char number[24];
  for (std::size_t i = 0; i < song_ids.size(); ++i) {
    std::snprintf(number, sizeof number, i == 0 ? "%lli" : ", %lli",
                  static_cast<long long>(song_ids[i]));
    ids += number;
  }
  ids += ")";
  const std::string sql =
      "UPDATE songs SET song_sp_id = COALESCE((SELECT song_sp_id FROM const_songs WHERE "
      "const_songs.song_id = songs.song_id),?) WHERE songs.song_id IN " +
      ids;

  orm::status updated;  // the update's, or the transaction's when that failed
  int changed = 0;
  {
    orm::transaction t(db);
    updated = t.began() ? log_again(db, ids) : t.begin_status();
    orm::sqlite3stmt update(db.db(), sql);
    update.bind_int64(1, sync_point);
    if (updated) updated = update.run();
    if (updated) changed = db.changes();
    update.finalize();
    const orm::status committed = t.commit();
    if (updated) updated = committed;
  }
  if (!updated) {
    write_error_log("collections_manager::move_songs_to_notavailable: update failed (%d)",
                    updated.code());
    return false;
  }
  if (changed > 0) {
    library_events::instance().notify_library_changed();
    // The peers learn of it with the next round, as of any library edit.
    start_sync_timer();
  }
  return true;
}

}  // namespace core2
