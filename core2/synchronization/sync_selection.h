// The sync selection: which library objects this device keeps as local
// copies when they live on another device. The choice lives in the table
// "object_flags" of the library database: the selected bit
// (dbschema/object_flag_bits.h) selects a playlist, album, artist or genre;
// a song is selected while its flags are not 0.
//
// Threads: each function runs on the calling thread with that thread's own
// library connection.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_SELECTION_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_SELECTION_H_

#include <cstdint>

namespace core2 {

// Object kinds of the selection (the library's object kinds).
enum sync_item_type {
  sync_item_playlist = 1,
  sync_item_song = 3,
  sync_item_album = 4,
  sync_item_artist = 5,
  sync_item_genre = 6,
};

// True when the object is selected for sync; false for any other kind.
bool is_selected_for_sync(std::int64_t object_id, int object_type);

// Posts the change of an object's selection (a sync_item_command) to the
// async queue; the row is written later by its worker.
void set_sync_selection(std::int64_t object_id, bool selected, int object_type);

// Asks the download list to refresh itself.
void refresh_download_list();

// Posts the rebuild of the download list from the selection.
void rebuild_download_queue();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_SELECTION_H_
