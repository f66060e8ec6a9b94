/*
 * Looks up an object's row in object_flags to tell whether it is selected for sync, and passes on
 * requests to rebuild the download list, either directly or through the async queue.
 */
#include "synchronization/sync_selection.h"

#include <string>

#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "dbschema/object_flag_bits.h"
#include "music_library/metadata.h"
#include "synchronization/download_list.h"
#include "synchronization/update_synced_items_command.h"

namespace core2 {
namespace {

// The query that finds the object's row when it is selected; null for a
// kind that cannot be selected.
const char* selection_query(int object_type) {
  switch (object_type) {
    case sync_item_playlist:
      return "SELECT * FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_PLAYLIST
             " AND " HV_SQL_OBJECT_FLAGS_HAVE(HV_SQL_OBJECT_FLAG_SELECTED);
    case sync_item_song:
      // A song's flags also carry a count of the selected objects that contain it, so a nonzero
      // value is enough: a song raised from 0 to 1 by a selected album counts as selected.
      return "SELECT * FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_SONG
             " AND objflags_flags != 0";
    case sync_item_album:
      return "SELECT * FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_ALBUM
             " AND " HV_SQL_OBJECT_FLAGS_HAVE(HV_SQL_OBJECT_FLAG_SELECTED);
    case sync_item_artist:
      return "SELECT * FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_ARTIST
             " AND " HV_SQL_OBJECT_FLAGS_HAVE(HV_SQL_OBJECT_FLAG_SELECTED);
    case sync_item_genre:
      return "SELECT * FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_GENRE
             " AND " HV_SQL_OBJECT_FLAGS_HAVE(HV_SQL_OBJECT_FLAG_SELECTED);
    default:
      return nullptr;
  }
}

}  // namespace

bool is_selected_for_sync(std::int64_t object_id, int object_type) {
  const char* query = selection_query(object_type);
  if (query == nullptr) return false;
  std::int64_t ignored = 0;
  // The row's existence is the answer and its value is dropped. Each query must end inside its
  // WHERE clause, because the id condition is appended here.
  return dbo_manager::instance().dbo().select_first_int64(
      {std::string(query) + " AND objflags_rowid = ?", {object_id}}, ignored);
}

void refresh_download_list() { download_list::instance().refresh(); }

// Queued as discardable, so a newer request can replace one still pending.
void rebuild_download_queue() {
  async_queue::instance().add_discardable(new update_synced_items_command());
}

}  // namespace core2
