#include "music_player/play_queue.h"

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/playlists.h"
#include "orm/transaction.h"

namespace core2 {

play_queue& play_queue::instance() {
  static play_queue queue;
  return queue;
}

play_queue::play_queue() {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::transaction t(db);
  const std::string name =
      settings_store::instance().get_string(settings_keys::play_queue_playlist_name);
  _playlist_id = find_or_create_playlist(db, name, false, false, true);
}

}  // namespace core2
