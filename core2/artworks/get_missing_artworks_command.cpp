/*
 * Selects the server ids of songs without an artwork, each id once even if several songs share it,
 * and has them looked up.
 */
#include "artworks/get_missing_artworks_command.h"

#include "artworks/artwork_lookups.h"

namespace core2 {

get_missing_artworks_command::get_missing_artworks_command(int db_id)
    : discardable_command(command_table::get_missing_artworks, db_id) {}

void get_missing_artworks_command::execute() {
  post_artwork_lookups(
      "SELECT DISTINCT song_server_id FROM songs WHERE song_artwork_id ISNULL AND song_server_id "
      "NOTNULL",
      db_id());
}

}  // namespace core2
