#include "core_facade/library_registration.h"

#include "artworks/get_missing_artworks_command.h"
#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "importer/recalculate_hash_command.h"
#include "uploads/check_for_upload_songs_command.h"
#include "uploads/upload_playlists_command.h"

namespace core2 {

void post_library_registration(int db_id) {
  async_queue& queue = async_queue::instance();
  queue.add_discardable(new upload_playlists_command(didDefault));
  queue.add_discardable(new get_missing_artworks_command(didDefault));
  // Also while an import runs: the batches it stored before the device was
  // trusted were refused by the service and are announced only by this
  // check (it takes the songs without a server id).
  queue.add_discardable(new check_for_upload_songs_command(db_id));
  queue.add_sequential(new recalculate_hash_command(didDefault));
}

}  // namespace core2
