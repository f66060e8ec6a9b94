/*
 * Answers at once when the song's row settles the matter, and otherwise hands the song and the
 * completion to the artwork manager.
 */
#include "artworks/get_now_playing_artwork_command.h"

#include <string>

#include "async_queue/command_table.h"
#include "core/dbo_manager.h"

namespace core2 {

get_now_playing_artwork_command::get_now_playing_artwork_command(
    std::int64_t song_id, const artwork_manager::now_playing_callback& done, int db_id)
    : discardable_command(command_table::get_now_playing_artwork, db_id),
      _song_id(song_id),
      _done(done) {}

void get_now_playing_artwork_command::execute() {
  // The LEFT JOIN keeps the row of a song without an artwork; an inner join would drop it and end
  // in -2.
  const char* const sql =
      "SELECT * FROM songs LEFT JOIN artworks ON songs.song_artwork_id = artworks.artwork_id "
      "WHERE song_id = ? ";
  song row;
  if (!dbo_manager::instance().dbo(db_id()).select({sql, {_song_id}}, row)) {
    if (_done) _done(-2, _song_id, std::string());
    return;
  }
  if (const artwork* art = row.get_artwork()) {
    if (_done) _done(0, _song_id, art->artwork_filename);
    return;
  }
  if (row.song_server_id.empty()) {
    if (_done) _done(-3, _song_id, std::string());
    return;
  }
  artwork_manager& manager = artwork_manager::instance();
  // Registered before the fetch, so that a quick answer on another thread finds the callback in
  // place.
  manager.set_now_playing_callback(row.song_server_id, _done);
  manager.fetch_artwork(row, didDefault);
}

}  // namespace core2
