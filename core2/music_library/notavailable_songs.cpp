#include <string>

#include "core/dbo_manager.h"
#include "music_library/collections_manager.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/synchronization_manager.h"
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
  int changed = 0;
  {
    orm::transaction t(db);
    orm::sqlite3stmt update(db.db(), sql);
    update.bind_int64(1, sync_point);
    updated = t.began() && db.set_result(update.step());
    if (updated) changed = db.changes();
    update.finalize();
    if (!t.commit()) updated = false;
  }
  if (!updated) {
    write_error_log("collections_manager::move_songs_to_notavailable: update failed (%d)",
                    db.result());
    return false;
  }
  if (changed > 0) synchronization_manager::instance().notify_library_changed();
  return true;
}

}  // namespace core2
