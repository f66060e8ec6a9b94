// The bits of an object's flag word (column objflags_flags of the table
// "object_flags", dbschema/object_flags.h) as C++ constants and as the
// literals that SQL texts write:
//   - selected: a playlist, album, artist or genre is kept on this device
//     (its row only ever holds this bit), or a song was chosen by itself;
//   - the song bit (value 2): a song's flag word is also a count, one for
//     each selected object that holds the song and one for its own choice
//     (which also sets the selected bit); the download queue takes the
//     songs whose word has this bit first. A song chosen by itself and held
//     by no selected object has the word 2.
// A song is selected while its flag word is not 0.
//
//   "SELECT objflags_rowid FROM object_flags WHERE objflags_flags & "
//   HV_SQL_OBJECT_FLAG_SELECTED " = " HV_SQL_OBJECT_FLAG_SELECTED
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_OBJECT_FLAG_BITS_H_
#define HARMOVANTA_CORE2_DBSCHEMA_OBJECT_FLAG_BITS_H_

#include <cstdint>

#include "dbschema/sql_number.h"

namespace core2 {

constexpr std::int64_t object_flag_selected = 1;
constexpr std::int64_t object_flag_song_chosen = 2;

#define HV_SQL_OBJECT_FLAG_SELECTED "1"
#define HV_SQL_OBJECT_FLAG_SONG_CHOSEN "2"

// "objflags_flags & <bit> = <bit>": the row has the bit.
#define HV_SQL_OBJECT_FLAGS_HAVE(bit) "objflags_flags & " bit " = " bit

static_assert(sql_number(HV_SQL_OBJECT_FLAG_SELECTED) == object_flag_selected, "selected in SQL");
static_assert(sql_number(HV_SQL_OBJECT_FLAG_SONG_CHOSEN) == object_flag_song_chosen,
              "a song's own bit in SQL");

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_OBJECT_FLAG_BITS_H_
