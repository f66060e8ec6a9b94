// The library's value records: one song, album, artist, genre, playlist or
// identified song as the collections, the player and the views use them,
// without lazy references or database counters. They are plain values,
// copied freely between threads (by value in signals and queued slots);
// song_data_copy.h fills them from the rows of the library database.
//
// Also here: a list of library objects (object_type_t and the change log's
// codes come with it, from dbschema).
//
// Thread safety: plain values; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_METADATA_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_METADATA_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "dbschema/change_log_codes.h"
#include "dbschema/object_kinds.h"
#include "dbschema/playlist_flags.h"

namespace core2 {

// One song with its album, artist, genre set, sync point and artwork.
// A default record has album and artist id 0 ("no song"); a record filled
// from a song without album or artist has -1 there.
struct song_metadata {
  std::int64_t id = 0;
  std::string server_id;  // empty when the song was never uploaded
  std::string title;
  std::string album_name;
  std::int64_t album_id = 0;
  std::string artist_name;
  std::int64_t artist_id = 0;
  // No column holds it: empty in a record read from the database.
  std::string composer;
  std::string genre;  // the genre set's text
  std::string copyright;
  std::int32_t track = 0;
  std::int32_t disc_number = 0;
  std::int32_t year = 0;
  std::string filename;
  std::uint32_t file_size = 0;
  std::string artwork_filename;
  std::int64_t duration = 0;  // milliseconds
  std::int64_t last_modify_date = 0;
  bool is_local = true;  // no sync point: the file is on this machine
  std::uint32_t content_hash = 0;
};

struct album_metadata {
  std::int64_t id = 0;
  std::string name;
  // The album-artist tag, else the distinct artist names of its songs.
  std::string artist_name;
  // The one artist of all its songs; -1 when they have several.
  std::int64_t artist_id = 0;
  std::int32_t track_count = 0;
  std::int32_t disc_count = 0;
  std::int32_t year = 0;
  std::string artwork_filename;
  std::int32_t song_count = 0;
  std::int32_t remote_song_count = 0;
};

struct artist_metadata {
  std::int64_t id = 0;
  std::string name;
  std::int32_t song_count = 0;
  std::int32_t remote_song_count = 0;
  std::int32_t album_count = 0;
  std::int32_t remote_album_count = 0;
  std::string artwork_filename;
};

struct genre_metadata {
  std::int64_t id = 0;
  std::string name;
  std::int32_t song_count = 0;
  std::int32_t remote_song_count = 0;
  std::string artwork_filename;
};

// The bits of a playlist's flags are named in dbschema/playlist_flags.h.
struct playlist_metadata {
  std::int64_t id = 0;
  std::int64_t flags = 0;
  std::string name;
  std::int32_t song_count = 0;
  std::int32_t remote_song_count = 0;

  bool is_read_only() const { return (flags & playlist_read_only) != 0; }
  bool is_syncable() const { return flags == 0 || (flags & playlist_uploaded) != 0; }
};

// A song the web service identified (the identify history).
struct recognized_song_metadata {
  std::int64_t id = 0;
  std::string server_id;
  std::string title;
  std::string album_name;
  std::string artist_name;
  std::string file_name;
  std::string artwork_file_name;
  std::int64_t date = 0;  // when it was identified
  double longitude = 0.0;
  double latitude = 0.0;
};

using album_metadata_ptr = boost::shared_ptr<album_metadata>;
using artist_metadata_ptr = boost::shared_ptr<artist_metadata>;

// A group of library objects, in the order their producer appended them.
using objects_list_t = std::vector<std::pair<object_type_t, std::int64_t>>;

// The shared empty records: what the views and the play history show when
// nothing is selected.
const song_metadata& empty_song_metadata();
const playlist_metadata& empty_playlist_metadata();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_METADATA_H_
