// core2::song_with_tag: a song row of the database diff and merge queries,
// which select two computed columns next to the song's own:
//   song_tag_hash  (integer) a hash of the song's tags
//   song_tag_used  (text) the tag text that hash was made of, such as the
//                  title and the artist name joined
// The two are read like the song's columns but are no columns of "songs":
// they are never created, bound or written. When the query joins the
// artists, genre sets, albums, sync points or artworks, each row carries
// its references loaded; otherwise they are known by key (the reference
// column not NULL) and load on first use, or null.
//
//   std::vector<song_with_tag> rows;
//   db.select_list("SELECT songs.*, artists.*, mhash(song_title) AS song_tag_hash, "
//                  "song_title AS song_tag_used FROM songs LEFT JOIN artists "
//                  "ON song_artist_id = artist_id", rows);
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SONG_WITH_TAG_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SONG_WITH_TAG_H_

#include <cstdint>
#include <string>

#include "dbschema/song.h"
#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct song_with_tag : song {
  static const orm::table& table() { return orm::table_of<song_with_tag>(); }

  std::int64_t song_tag_hash = 0;
  std::string song_tag_used;

  template <typename V>
  void describe(V& v) {
    song::describe(v);
    v.visit_column(song_tag_hash, "song_tag_hash", orm::kComputed);
    v.visit_column(song_tag_used, "song_tag_used", orm::kComputed);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SONG_WITH_TAG_H_
