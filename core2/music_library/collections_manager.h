// core2::collections_manager: the library facade, through which the
// desktop and the other services read and edit the music library without
// writing SQL themselves.
//
// So far it offers the playlist edits that the play queue and the
// synchronisation code need: clearing a playlist and adding songs to one.
// After an edit of a playlist that is selected for sync the download list
// is refreshed, and an edit of a syncable playlist arms the sync timer.
//
// Threads: every edit runs on the calling thread with that thread's own
// connection; writers are serialised by the write transactions. An edit
// must not be called inside a transaction on the same connection.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_

#include <cstdint>
#include <vector>

#include "core/database_id.h"

namespace core2 {

class collections_manager {
 public:
  // The process-wide facade, created on first use.
  static collections_manager& instance();

  collections_manager() = default;
  collections_manager(const collections_manager&) = delete;
  collections_manager& operator=(const collections_manager&) = delete;

  // Removes every entry of the playlist. False when it does not exist, is
  // read-only and `forced` is false, or a statement fails.
  bool clear_playlist(std::int64_t playlist_id, bool forced, int db_id = didDefault);
  // Inserts `song_ids` at `position` (negative: at the end). False as for
  // clear_playlist.
  bool add_songs_to_playlist(std::int64_t playlist_id, const std::vector<std::int64_t>& song_ids,
                             int position, bool forced, int db_id = didDefault);

 private:
  // What an edit does after it committed: refresh the download list when
  // the playlist is selected for sync, arm the sync timer when it is
  // syncable.
  void after_edit(std::int64_t playlist_id, std::int64_t flags);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_COLLECTIONS_MANAGER_H_
