// The kinds of library objects: the codes that the object_flags table
// (objflags_object_type) and the change log (cl_object_type) store, as C++
// enumerators and as the literals that SQL texts write. The change log's
// own further kind, an entry of a playlist's song list, is in
// dbschema/change_log_codes.h.
//
//   "DELETE FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_SONG
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_OBJECT_KINDS_H_
#define HARMOVANTA_CORE2_DBSCHEMA_OBJECT_KINDS_H_

#include "dbschema/sql_number.h"

namespace core2 {

enum object_type_t {
  object_playlist = 1,
  object_song = 3,
  object_album = 4,
  object_artist = 5,
  object_genre = 6,
};

// The kinds as SQL texts write them, joined as adjacent literals, so that a
// statement's text names the kind it means.
#define HV_SQL_OBJECT_PLAYLIST "1"
#define HV_SQL_OBJECT_SONG "3"
#define HV_SQL_OBJECT_ALBUM "4"
#define HV_SQL_OBJECT_ARTIST "5"
#define HV_SQL_OBJECT_GENRE "6"

static_assert(sql_number(HV_SQL_OBJECT_PLAYLIST) == object_playlist, "playlist kind in SQL");
static_assert(sql_number(HV_SQL_OBJECT_SONG) == object_song, "song kind in SQL");
static_assert(sql_number(HV_SQL_OBJECT_ALBUM) == object_album, "album kind in SQL");
static_assert(sql_number(HV_SQL_OBJECT_ARTIST) == object_artist, "artist kind in SQL");
static_assert(sql_number(HV_SQL_OBJECT_GENRE) == object_genre, "genre kind in SQL");

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_OBJECT_KINDS_H_
