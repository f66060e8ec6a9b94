/*
 * Turns database rows into plain value records and holds the two shared empty records. Copying a
 * song may load its album, artist, artwork and genre set through the row, while the other routines
 * read only columns the row already carries. For albums and artists, the overload for a joined row
 * runs the plain one first and then replaces the fields that one could only blank.
 */
#include "music_library/song_data_copy.h"

namespace core2 {
namespace {

// Constant for the whole run, so the references handed out below stay valid and can be kept
// without copying.
const song_metadata kEmptySong;
const playlist_metadata kEmptyPlaylist;

}  // namespace

const song_metadata& empty_song_metadata() { return kEmptySong; }
const playlist_metadata& empty_playlist_metadata() { return kEmptyPlaylist; }

// Every field of the record is written, with blanks or -1 where a reference is absent, so a record
// used for another song before can be filled again without leftovers.
void copy_song_data(const song& row, song_metadata& out) {
  // Loading a key-only reference fills the row's cache, not its columns.
  song& s = const_cast<song&>(row);
  if (const album* a = s.get_album()) {
    out.album_name = a->album_name;
    out.album_id = a->album_id;
  } else {
    out.album_name.clear();
    out.album_id = -1;
  }
  if (const artist* a = s.get_artist()) {
    out.artist_name = a->artist_name;
    out.artist_id = a->artist_id;
  } else {
    out.artist_name.clear();
    out.artist_id = -1;
  }
  const artwork* art = s.get_artwork();
  out.artwork_filename = art != nullptr ? art->artwork_filename : std::string();
  out.server_id = row.song_server_id;
  out.composer = row.composer;
  out.copyright = row.song_copyright;
  out.disc_number = row.song_disc_number;
  out.duration = row.song_duration;
  out.filename = row.song_filename;
  out.file_size = row.song_filesize;
  const genre_set* set = s.get_genre_set();
  out.genre = set != nullptr ? set->genset_text : std::string();
  out.id = row.song_id;
  out.title = row.song_title;
  out.track = row.song_track;
  out.year = row.song_year;
  out.last_modify_date = row.song_last_modify_date;
  // Having a sync point at all makes the song not local, whatever kind of sync point it is.
  out.is_local = s.song_sync_point.is_null();
  // The conversion wraps modulo 2 to the 32nd, so a stored -1 becomes 4294967295.
  out.content_hash = static_cast<std::uint32_t>(row.song_content_hash);
}

void copy_album_data(const album& row, album_metadata& out) {
  out.id = row.album_id;
  out.name = row.album_name;
  out.track_count = row.album_track_count;
  out.disc_count = row.album_disc_count;
  out.year = row.album_year;
  out.song_count = row.album_song_count;
  out.remote_song_count = row.album_remote_song_count;
  out.artist_name = row.album_artist_name;
  // A plain row cannot tell the artist or the artwork, so both are reset here and do not survive
  // from an earlier fill.
  out.artist_id = -1;
  out.artwork_filename.clear();
}

void copy_album_data(const album_with_artwork& row, album_metadata& out) {
  // The cast selects the plain overload; without it the call would resolve to this same function
  // and never end.
  copy_album_data(static_cast<const album&>(row), out);
  // The album's own artist tag wins, and the computed name steps in only when the tag is empty.
  // The id below is taken from the join in both cases, so name and id can come from different
  // sources.
  if (out.artist_name.empty()) out.artist_name = row.computed_artist_name;
  out.artist_id = row.artist_id;
  out.artwork_filename = row.artwork_filename;
}

void copy_artist_data(const artist& row, artist_metadata& out) {
  out.id = row.artist_id;
  out.name = row.artist_name;
  out.song_count = row.artist_song_count;
  out.remote_song_count = row.artist_remote_song_count;
  out.album_count = row.artist_album_count;
  out.remote_album_count = row.artist_remote_album_count;
  out.artwork_filename.clear();
}

void copy_artist_data(const artist_with_artwork& row, artist_metadata& out) {
  // As with albums, the cast avoids endless recursion, and the artwork must be set after this call
  // because the plain overload clears it.
  copy_artist_data(static_cast<const artist&>(row), out);
  out.artwork_filename = row.artwork_filename;
}

void copy_genre_data(const genre_with_artwork& row, genre_metadata& out) {
  out.id = row.genre_id;
  out.name = row.genre_name;
  out.song_count = row.genre_song_count;
  out.remote_song_count = row.genre_remote_song_count;
  out.artwork_filename = row.artwork_filename;
}

void copy_playlist_data(const playlist& row, playlist_metadata& out) {
  out.id = row.playlist_id;
  out.name = row.playlist_name;
  // The flags are copied whole, because the record's is_read_only and is_syncable test them later.
  out.flags = row.playlist_flags;
  out.song_count = row.playlist_song_count;
  out.remote_song_count = row.playlist_remote_song_count;
}

void copy_recognized_song_data(const recognized_song& row, recognized_song_metadata& out) {
  out.id = row.rs_id;
  out.server_id = row.rs_server_id;
  out.title = row.rs_title;
  out.album_name = row.rs_album_name;
  out.artist_name = row.rs_artist_name;
  out.file_name = row.rs_file_name;
  out.artwork_file_name = row.rs_artwork_file_name;
  out.date = row.rs_date;
  out.longitude = row.rs_longitude;
  out.latitude = row.rs_latitude;
}

}  // namespace core2
