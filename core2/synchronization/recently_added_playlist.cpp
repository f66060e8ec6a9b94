/*
 * Reads the newest song ids before it touches the playlist, then finds or creates the playlist and
 * refills it, so a failed read leaves the old contents in place.
 */
#include "synchronization/recently_added_playlist.h"

#include <cstdint>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/collections_manager.h"
#include "music_library/playlists.h"
#include "orm/transaction.h"

namespace core2 {

void update_recently_added_playlist_callback() {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  std::vector<std::int64_t> ids;
  if (!db.select_int64s("SELECT song_id FROM songs ORDER BY song_id DESC LIMIT 50", ids)) return;

  const std::string name =
      settings_store::instance().get_string(settings_keys::recently_added_playlist_name);
  std::int64_t playlist_id;
  {
    // Only the lookup shares a transaction: clearing and adding open their
    // own.
    orm::transaction t(db);
    playlist_id = find_or_create_playlist(db, name, true, true, false);
  }
  if (playlist_id <= 0) return;
  collections_manager& library = collections_manager::instance();
  // Songs go in only after a successful clear; otherwise the new ids would join the old entries.
  // They keep the query's order, highest id first.
  if (library.clear_playlist(playlist_id, true, didDefault))
    library.add_songs_to_playlist(playlist_id, ids, 0, true, didDefault);
}

}  // namespace core2
