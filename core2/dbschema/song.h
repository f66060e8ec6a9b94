// core2::song: a row of the table "songs" of the library database, one
// song the library knows; core2::const_song: its frozen copy in
// "const_songs".
//
// A song without a sync point is a local file of this computer; one with a
// sync point lives on another device or store. The artist, genre set,
// album, sync point and artwork are lazy references (orm/lazy_ref.h): read
// with the row when the query joined their table, otherwise by key on
// first use.
//
// A trigger copies every inserted song into "const_songs" with the same
// song_id; afterwards only song_content_hash and song_server_id of the copy
// follow the song, and the copy goes with it. const_song has the same
// columns, references and indexes under the other table name.
//
// Thread safety: a plain record; one thread uses a record at a time (a
// reference loads on the calling thread's connection).
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SONG_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SONG_H_

#include <cstdint>
#include <string>

#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/artwork.h"
#include "dbschema/genre.h"
#include "dbschema/sync_point.h"
#include "orm/column.h"
#include "orm/dbo.h"
#include "orm/lazy_ref.h"
#include "orm/table.h"

namespace core2 {

struct song {
  static constexpr const char* table_name = "songs";
  static const orm::table& table() { return orm::table_of<song>(); }

  std::int64_t song_id = 0;
  std::string song_server_id;  // the song's id on the web service
  std::string song_upload_id;
  std::string song_filename;  // UTF-8 path of the file
  std::uint32_t song_filesize = 0;
  std::int64_t song_duration = 0;          // milliseconds
  std::int64_t song_insertion_date = 0;    // seconds since 1970
  std::int64_t song_last_modify_date = 0;  // the file's, seconds since 1970
  std::int32_t song_tag_state = 1;
  // 32-bit content hash, 0 while not computed; hashes from 2^31 on are
  // stored as negative numbers.
  std::int32_t song_content_hash = 0;
  std::string song_title;
  std::string song_copyright;
  std::int32_t song_track = -1;
  std::int32_t song_disc_number = -1;
  std::int32_t song_year = -1;
  orm::lazy_ref<artist> song_artist;
  orm::lazy_ref<genre_set> song_genre_set;
  orm::lazy_ref<album> song_album;
  orm::lazy_ref<sync_point> song_sync_point;  // null for a local song
  orm::lazy_ref<artwork> song_artwork;

  // The composer tag: carried by the record, stored in no column.
  std::string composer;

  template <typename V>
  void describe(V& v) {
    v.visit_column(song_id, "song_id", orm::kAutoKey);
    v.visit_column(song_server_id, "song_server_id", orm::kIndexed);
    v.visit_column(song_upload_id, "song_upload_id", 0);
    v.visit_column(song_filename, "song_filename", orm::kNotNull);
    v.visit_column(song_filesize, "song_filesize", 0);
    v.visit_column(song_duration, "song_duration", 0);
    v.visit_column(song_insertion_date, "song_insertion_date", 0);
    v.visit_column(song_last_modify_date, "song_last_modify_date", 0);
    v.visit_column(song_tag_state, "song_tag_state", 0);
    v.visit_column(song_content_hash, "song_content_hash", 0);
    v.visit_column(song_title, "song_title", orm::kNocaseIndex);
    v.visit_column(song_copyright, "song_copyright", 0);
    v.visit_column(song_track, "song_track", 0);
    v.visit_column(song_disc_number, "song_disc_number", 0);
    v.visit_column(song_year, "song_year", 0);
    v.visit_reference(song_artist, "song", orm::kOnDeleteRestrict | orm::kOnUpdateCascade);
    v.visit_reference(song_genre_set, "song", orm::kOnDeleteRestrict | orm::kOnUpdateCascade);
    v.visit_reference(song_album, "song", 0);
    v.visit_reference(song_sync_point, "song", orm::kOnDeleteCascade | orm::kOnUpdateCascade);
    v.visit_reference(song_artwork, "song", 0);
  }

  // The referenced rows, loaded on first use; null when there is none.
  core2::album* get_album() { return song_album.get(); }
  core2::artist* get_artist() { return song_artist.get(); }
  core2::sync_point* get_sync_point() { return song_sync_point.get(); }
  core2::artwork* get_artwork() { return song_artwork.get(); }
  core2::genre_set* get_genre_set() { return song_genre_set.get(); }

  // Point a reference at `row` (a copy is held), or make it null when `row`
  // is null; later loads go through `db`'s proxy.
  void set_album(orm::dbo& db, const core2::album* row, bool loaded) {
    song_album.set(db, row, loaded);
  }
  void set_artist(orm::dbo& db, const core2::artist* row, bool loaded) {
    song_artist.set(db, row, loaded);
  }
  void set_artwork(orm::dbo& db, const core2::artwork* row, bool loaded) {
    song_artwork.set(db, row, loaded);
  }
};

struct const_song : song {
  static constexpr const char* table_name = "const_songs";
  static const orm::table& table() { return orm::table_of<const_song>(); }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SONG_H_
