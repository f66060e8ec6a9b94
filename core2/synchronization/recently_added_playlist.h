// The recently-added playlist: a read-only, hidden playlist named by the
// setting recently_added_playlist_name that holds the 50 newest songs of the
// library, newest first.
//
// Threads: runs on the calling thread with its own library connection; it
// must not be called inside a transaction on that connection.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_RECENTLY_ADDED_PLAYLIST_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_RECENTLY_ADDED_PLAYLIST_H_

namespace core2 {

// Finds or creates the playlist, then replaces its songs by the 50 songs
// with the highest ids.
void update_recently_added_playlist_callback();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_RECENTLY_ADDED_PLAYLIST_H_
