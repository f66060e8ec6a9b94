// Recording an artwork file for songs in the library database, as the
// assignment of a download (assign_artworks_command.h) and the editor's
// choice (artwork_manager::set_user_artwork) both do it. Server ids come
// from the web service and are always bound, never pasted into SQL.
//
// Threads: on the caller's connection (a connection belongs to one thread).
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_ASSIGNMENT_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_ASSIGNMENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "music_library/collection_changes.h"
#include "orm/dbo.h"
#include "orm/status.h"

namespace core2 {

// A songs row found by its server id.
struct artwork_song {
  std::int64_t song_id = 0;
  std::string server_id;
  std::int64_t artist_id = 0;
  std::int64_t album_id = 0;
};

// The three functions below answer the status of the statement that
// failed, its reason kept from the failure, or ok.
//
// Every songs row whose song_server_id is one of `server_ids`; on a failed
// query `songs` holds what was read before.
orm::status find_songs_by_server_ids(orm::dbo& db, const std::vector<std::string>& server_ids,
                                     std::vector<artwork_song>& songs);

// Adds the songs, and their artists and albums (when not 0), to `changes`.
void add_song_changes(const std::vector<artwork_song>& songs, collection_changes& changes);

// In one write transaction: the artworks row of `file_path` (found, or
// inserted) and every song of `songs` pointing at it; nothing changed when
// a statement failed.
orm::status assign_artwork_file(orm::dbo& db, const std::string& file_path,
                                const std::vector<artwork_song>& songs);

// In one write transaction: the recognised song `rs_id` gets `file_path`
// as its artwork; nothing changed when the write failed.
orm::status assign_recognized_artwork(orm::dbo& db, std::int64_t rs_id,
                                      const std::string& file_path);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_ASSIGNMENT_H_
