/*
 * Turns the sync selection into entries of the download list. Executing the command emits a
 * signal, and the slot connected to it in the constructor does the work in one pass. It runs the
 * selection queries one after another on the library connection and hands each row to the download
 * list, so the order of the queries and of their rows is the order in which songs are offered.
 * Only when the last query is through is the list told to start.
 */
#include "synchronization/update_synced_items_command.h"

#include "core/dbo_manager.h"
#include "dbschema/object_flag_bits.h"
#include "music_library/metadata.h"
#include "orm/sqlite3stmt.h"
#include "synchronization/download_list.h"

namespace core2 {
namespace {

// The ids of the objects of `kind` whose rows have the selected bit.
#define HV_SELECTED_ROWS(kind)                                                   \
  "( SELECT objflags_rowid FROM object_flags WHERE objflags_object_type = " kind \
  " AND " HV_SQL_OBJECT_FLAGS_HAVE(HV_SQL_OBJECT_FLAG_SELECTED) " )"

// The remote songs of the selection, in queue order: the songs chosen by
// themselves (their own bit), then those of the selected albums, artists,
// playlists and genres.
const char* const kSelectionQueries[] = {
    "SELECT * FROM songs WHERE song_sp_id NOTNULL AND song_id IN ( SELECT objflags_rowid FROM "
    "object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_SONG
    " AND " HV_SQL_OBJECT_FLAGS_HAVE(HV_SQL_OBJECT_FLAG_SONG_CHOSEN) " )",
    "SELECT songs.* FROM songs INNER JOIN albums ON songs.song_album_id = albums.album_id WHERE "
    "songs.song_sp_id NOTNULL AND albums.album_id IN " HV_SELECTED_ROWS(HV_SQL_OBJECT_ALBUM)
    " ORDER BY albums.album_name COLLATE NOCASE, COALESCE(songs.song_disc_number, 0), "
    "songs.song_track",
    "SELECT songs.* FROM songs INNER JOIN artists ON songs.song_artist_id = artists.artist_id "
    "WHERE songs.song_sp_id NOTNULL AND artists.artist_id IN " HV_SELECTED_ROWS(
        HV_SQL_OBJECT_ARTIST) " ORDER BY artists.artist_name COLLATE NOCASE",
    "SELECT songs.* FROM songs INNER JOIN playlist_songs ON songs.song_id = "
    "playlist_songs.pls_song_id WHERE songs.song_sp_id NOTNULL AND playlist_songs.pls_playlist_id "
    "IN " HV_SELECTED_ROWS(HV_SQL_OBJECT_PLAYLIST) " ORDER BY playlist_songs.pls_song_order",
    "SELECT songs.* FROM songs INNER JOIN gss ON songs.song_genset_id = gss.gss_genset_id INNER "
    "JOIN genres ON genres.genre_id = gss.gss_genre_id WHERE songs.song_sp_id NOTNULL AND "
    "genres.genre_id IN " HV_SELECTED_ROWS(HV_SQL_OBJECT_GENRE)
    " ORDER BY genres.genre_name COLLATE NOCASE",
};

#undef HV_SELECTED_ROWS

}  // namespace

update_synced_items_command::update_synced_items_command()
    : discardable_command(command_table::update_synced_items, didDefault) {
  // The slot is a free function, so the connection holds no pointer to this command.
  _signal.connect(&rebuild_download_list_from_selection);
}

void update_synced_items_command::execute() { _signal(); }

void rebuild_download_list_from_selection() {
  orm::dbo& db = dbo_manager::instance().dbo();
  download_list& list = download_list::instance();
  // A song can come up in more than one query, for example when it is chosen itself and its album
  // is selected too; it is then handed over again. Within an album a song without a disc number
  // sorts as disc 0, so its track 3 comes before track 1 of disc 1.
  for (const char* query : kSelectionQueries) {
    orm::sqlite3stmt stmt(db.db(), query);
    // The queries select whole rows, so the columns are looked up by name, once per statement, and
    // do not depend on the order of the table's columns.
    const int id = stmt.column_index("song_id");
    const int server_id = stmt.column_index("song_server_id");
    const int hash = stmt.column_index("song_content_hash");
    while (stmt.step() == SQLITE_ROW) {
      // A new item for each row, so that no value carries over from the row before.
      download_item item;
      stmt.read_int64(id, item.song_id);
      stmt.get_string(server_id, item.server_id);
      stmt.read_int(hash, item.content_hash);
      list.add_song(item);
    }
  }
  list.start_next();
}

}  // namespace core2
