#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// The song ids of `song_ids` once each, in ascending order: the order in
// which a single statement over the set would visit them.
std::vector<std::int64_t> distinct_ids(std::vector<std::int64_t> song_ids) {
  std::sort(song_ids.begin(), song_ids.end());
  song_ids.erase(std::unique(song_ids.begin(), song_ids.end()), song_ids.end());
  return song_ids;
}

// Steps `stmt` once for each id, bound to parameter 1, resetting it after
// each step; the status of the first failed step, else ok. `changed` (when
// given) adds up the rows each step changed.
orm::status run_per_id(orm::dbo& db, orm::sqlite3stmt& stmt, const std::vector<std::int64_t>& ids,
                       int* changed = nullptr) {
  for (const std::int64_t id : ids) {
    stmt.bind_int64(1, id);
    orm::status done = stmt.run();
    stmt.reset();
    if (!done) return done;
    if (changed != nullptr) *changed += db.changes();
  }
  return orm::status();
}

// A song that leaves this device is news for the peers, although none of
// its logged fields changes: its change-log row is written again after
// every position a peer has seen, with the kind and time it had (they
// decide conflicts), so that the next diff is not empty and carries the
// presence without the song. Of `ids`, only the songs this device still
// holds are logged. Runs in the caller's write transaction; returns the
// first failing step's status.
orm::status log_again(orm::dbo& db, const std::vector<std::int64_t>& ids) {
  std::int64_t seen = 0;
  const orm::query_result found =
      db.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", seen);
  if (!found) return found.status();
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
          last_change +
          "), strftime('%s','now')) FROM songs WHERE song_id = ?1 AND song_sp_id IS NULL");
  orm::status done = run_per_id(db, insert, ids);
  if (!done) return done;
  // The older rows of the moving songs go; the rows just written come
  // after `seen` and stay.
  orm::sqlite3stmt remove(db.db(),
                          "DELETE FROM change_log WHERE cl_object_type = " HV_SQL_OBJECT_SONG
                          " AND cl_id <= ?2 AND cl_rowid = ?1 AND EXISTS (SELECT 1 FROM songs "
                          "WHERE song_id = ?1 AND song_sp_id IS NULL)");
  remove.bind_int64(2, seen);
  return run_per_id(db, remove, ids);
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

  const std::vector<std::int64_t> ids = distinct_ids(song_ids);
  orm::status updated;  // the update's, or the transaction's when that failed
  int changed = 0;
  {
    orm::transaction t(db);
    updated = t.began() ? log_again(db, ids) : t.begin_status();
    if (updated) {
      orm::sqlite3stmt update(
          db.db(),
          "UPDATE songs SET song_sp_id = COALESCE((SELECT song_sp_id FROM const_songs WHERE "
          "const_songs.song_id = songs.song_id),?2) WHERE songs.song_id = ?1");
      update.bind_int64(2, sync_point);
      updated = run_per_id(db, update, ids, &changed);
    }
    if (!updated) {
      t.rollback(updated);
    } else {
      updated = t.commit();
    }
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
