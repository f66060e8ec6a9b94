/*
 * Selects the distinct server ids of songs that lack an artwork and have a song_sp_id, and has
 * them looked up in the command's database.
 */
#include "artworks/get_remote_artworks_command.h"

#include "artworks/artwork_lookups.h"

namespace core2 {

get_remote_artworks_command::get_remote_artworks_command(int db_id)
    : discardable_command(command_table::get_remote_artworks, db_id) {}

void get_remote_artworks_command::execute() {
  post_artwork_lookups(
      "SELECT DISTINCT song_server_id FROM songs WHERE song_artwork_id ISNULL AND song_server_id "
      "NOTNULL AND song_sp_id NOTNULL",
      db_id());
}

}  // namespace core2
