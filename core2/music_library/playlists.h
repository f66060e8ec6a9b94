// The shared playlist routines under the library facade's playlist edits.
// Each works on a connection the caller gives; the caller holds the write
// transaction where one is needed.
//
// A playlist's entries are numbered 0, 1, 2, ... by pls_song_order without
// gaps; the playlist's two song counters are written here, not by triggers.
//
// The playlist_flags bits are named in metadata.h.
//
// Threads: a connection belongs to one thread; so do these calls.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_PLAYLISTS_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_PLAYLISTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "music_library/metadata.h"
#include "orm/dbo.h"

namespace core2 {

// The longest playlist name, in characters: what the name field accepts
// and what a merge takes from a peer. 255 characters are at most 1020
// bytes of UTF-8, below the 1024 bytes that peers of earlier versions
// refuse, so every name travels.
constexpr int playlist_name_max_chars = 255;

// Whether `name` (UTF-8) is a playlist name: not empty and at most
// playlist_name_max_chars characters (a malformed byte counts as one).
bool playlist_name_fits(const std::string& name);

// A playlist takes part in synchronisation when its flags are 0 or hold
// the uploaded bit; the mark of a playlist made from another device's
// (deleted at logout when empty) does not count.
inline bool is_syncable_playlist(std::int64_t flags) {
  flags &= ~playlist_delete_empty_at_logout;
  return flags == 0 || (flags & playlist_uploaded) != 0;
}

// The id of the playlist named exactly `name`, or of a new one with the
// flags the three booleans give; -1 when it can be neither found nor
// inserted. Needs the caller's write transaction.
std::int64_t find_or_create_playlist(orm::dbo& db, const std::string& name, bool read_only,
                                     bool hidden, bool local);

// Inserts `song_ids` in order at `position`, moving the entries from there
// on back, and recounts the playlist. Everything is written in the
// caller's one transaction, so that a failure rolled back by the caller
// leaves no gap in the positions. False on a statement error.
bool insert_playlist_songs(orm::dbo& db, std::int64_t playlist_id,
                           const std::vector<std::int64_t>& song_ids, std::uint32_t position);

// Deletes the entries at `positions` (pls_song_order values, in any
// order), closes the gaps and recounts the playlist. False on a statement
// error or a position without exactly one entry (a position given twice
// fails); the caller then rolls back. An empty list succeeds at once.
bool delete_playlist_songs(orm::dbo& db, std::int64_t playlist_id,
                           const std::vector<std::int64_t>& positions);

// Rewrites the song count and the remote song count of the playlist, or of
// every playlist when `playlist_id` is 0 or less. False when a write
// failed.
bool update_playlist_counts(orm::dbo& db, std::int64_t playlist_id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_PLAYLISTS_H_
