// Rows of joined library queries: an album, artist or genre row with
// columns the query computes next to it. They belong to no table; a reader
// fills each member from the result column of its name and leaves members
// whose column the result lacks as they are.
//
//   album_with_artwork    the albums columns, "artwork_filename", "artist_id"
//                         (the one artist of all the album's songs, -1 when
//                         they have several) and "computed_artist_name"
//   artist_with_artwork   the artists columns and "artwork_filename"
//   genre_with_artwork    the genres columns and "artwork_filename"
//
// Thread safety: plain records; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_JOINED_ROWS_H_
#define HARMOVANTA_CORE2_DBSCHEMA_JOINED_ROWS_H_

#include <cstdint>
#include <string>

#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/genre.h"

namespace core2 {

struct album_with_artwork : album {
  std::string artwork_filename;
  // -1 also when the query computes no artist (a plain albums row).
  std::int64_t artist_id = -1;
  std::string computed_artist_name;

  template <typename V>
  void describe(V& v) {
    album::describe(v);
    v.visit_column(artwork_filename, "artwork_filename", 0);
    v.visit_column(artist_id, "artist_id", 0);
    v.visit_column(computed_artist_name, "computed_artist_name", 0);
  }
};

struct artist_with_artwork : artist {
  std::string artwork_filename;

  template <typename V>
  void describe(V& v) {
    artist::describe(v);
    v.visit_column(artwork_filename, "artwork_filename", 0);
  }
};

struct genre_with_artwork : genre {
  std::string artwork_filename;

  template <typename V>
  void describe(V& v) {
    genre::describe(v);
    v.visit_column(artwork_filename, "artwork_filename", 0);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_JOINED_ROWS_H_
