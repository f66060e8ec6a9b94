#include <string>

#include "core/dbo_manager.h"
#include "music_library/collections_manager.h"
#include "music_library/library_events.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {

bool collections_manager::move_songs_to_notavailable(const std::vector<std::int64_t>& song_ids,
                                                     int db_id) {
  if (song_ids.empty()) return true;
  orm::dbo& db = dbo_manager::instance().dbo(db_id);

  std::int64_t sync_point = 0;
  if (!db.select_first_int64("SELECT * FROM sync_points WHERE sp_name = 'notavailable'",
                             sync_point)) {
    orm::transaction t(db);
    if (!t.began() ||
        !db.exec("INSERT INTO sync_points (sp_type,sp_name) values (2,'notavailable')")) {
      write_error_log("collections_manager::move_songs_to_notavailable: no sync point (%d)",
                      db.result());
      return false;
    }
    sync_point = db.last_insert_rowid();
    if (!t.commit()) return false;
  }

  std::string sql =
      "UPDATE songs SET song_sp_id = COALESCE((SELECT song_sp_id FROM const_songs WHERE "
      "const_songs.song_id = songs.song_id),?) WHERE songs.song_id IN (";
  char number[24];
  for (std::size_t i = 0; i < song_ids.size(); ++i) {
    std::snprintf(number, sizeof number, i == 0 ? "%lli" : ", %lli",
                  static_cast<long long>(song_ids[i]));
    sql += number;
  }
  sql += ")";

  bool updated;
  int code;  // the update's, or the transaction's when that failed
  int changed = 0;
  {
    orm::transaction t(db);
    orm::sqlite3stmt update(db.db(), sql);
    update.bind_int64(1, sync_point);
    code = t.began() ? update.step() : db.result();
    updated = !orm::is_sqlite_error(code);
    if (updated) changed = db.changes();
    update.finalize();
    if (!t.commit()) {
      if (updated) code = db.result();
      updated = false;
    }
  }
  if (!updated) {
    write_error_log("collections_manager::move_songs_to_notavailable: update failed (%d)", code);
    return false;
  }
  if (changed > 0) library_events::instance().notify_library_changed();
  return true;
}

}  // namespace core2
