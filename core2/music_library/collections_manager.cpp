#include "music_library/collections_manager.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/dbo_manager.h"
#include "dbschema/playlist.h"
#include "music_library/playlists.h"
#include "orm/transaction.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"

namespace core2 {
namespace {

// The playlist's row; false when there is none.
bool fetch_playlist(orm::dbo& db, std::int64_t playlist_id, playlist& row) {
  char sql[96];
  std::snprintf(sql, sizeof sql, "SELECT * FROM playlists WHERE playlist_id = %" PRId64 " ",
                playlist_id);
  return db.select(sql, row);
}

}  // namespace

collections_manager& collections_manager::instance() {
  static collections_manager manager;
  return manager;
}

bool collections_manager::clear_playlist(std::int64_t playlist_id, bool forced, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  playlist row;
  if (!fetch_playlist(db, playlist_id, row)) return false;
  if ((row.playlist_flags & playlist_read_only) != 0 && !forced) return false;
  int deleted;
  {
    orm::transaction t(db);
    char sql[96];
    std::snprintf(sql, sizeof sql,
                  "DELETE FROM playlist_songs WHERE pls_playlist_id = %" PRId64 " ", playlist_id);
    if (!db.exec(sql)) return false;
    deleted = db.changes();
    if (deleted > 0) update_playlist_counts(db, playlist_id);
    if (!t.commit()) return false;
  }
  if (deleted == 0) return true;
  after_edit(playlist_id, row.playlist_flags);
  return true;
}

bool collections_manager::add_songs_to_playlist(std::int64_t playlist_id,
                                                const std::vector<std::int64_t>& song_ids,
                                                int position, bool forced, int db_id) {
  orm::dbo& db = dbo_manager::instance().dbo(db_id);
  playlist row;
  if (!fetch_playlist(db, playlist_id, row)) return false;
  if ((row.playlist_flags & playlist_read_only) != 0 && !forced) return false;
  if (position < 0) position = row.playlist_song_count;
  {
    orm::transaction t(db);
    if (!insert_playlist_songs(db, playlist_id, song_ids, static_cast<std::uint32_t>(position))) {
      t.rollback();
      return false;
    }
    if (!t.commit()) return false;
  }
  after_edit(playlist_id, row.playlist_flags);
  return true;
}

void collections_manager::after_edit(std::int64_t playlist_id, std::int64_t flags) {
  if (is_selected_for_sync(playlist_id, sync_item_playlist)) refresh_download_list();
  if (is_syncable_playlist(flags)) synchronization_manager::instance().start_timer(2, 0);
}

}  // namespace core2
