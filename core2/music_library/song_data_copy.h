// The fill routines that turn a row of the library database into its value
// record (metadata.h). Each overwrites every field it names and leaves the
// others of the destination as they are; references of the row that are
// not loaded yet load on the calling thread's connection.
//
// Thread safety: run on the thread that read the row.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_DATA_COPY_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_DATA_COPY_H_

#include "dbschema/joined_rows.h"
#include "dbschema/playlist.h"
#include "dbschema/recognized_song.h"
#include "dbschema/song.h"
#include "music_library/metadata.h"

namespace core2 {

// A reference of the song that is only a key loads here.
void copy_song_data(const song& row, song_metadata& out);
void copy_album_data(const album_with_artwork& row, album_metadata& out);
void copy_artist_data(const artist_with_artwork& row, artist_metadata& out);
void copy_genre_data(const genre_with_artwork& row, genre_metadata& out);
void copy_playlist_data(const playlist& row, playlist_metadata& out);
void copy_recognized_song_data(const recognized_song& row, recognized_song_metadata& out);

// A plain albums (artists) row, which carries no computed columns: the
// artist name is the album-artist tag alone, the artist id -1 and the
// artwork empty.
void copy_album_data(const album& row, album_metadata& out);
void copy_artist_data(const artist& row, artist_metadata& out);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_SONG_DATA_COPY_H_
