// core2::song_field: the tag fields of a song whose last change a library
// records in the table "song_field_times" (one row per song and changed
// field: sft_song_id, sft_field, sft_time in seconds since 1970). The
// trigger song_field_times_trigger (dbschema/triggers.h) writes a row when
// a field changes; a merge writes the time of the device it took a field
// from. A field without a row has not changed since the song came into the
// library, or changed before the library kept these times.
//
// The codes are stored and exchanged with other devices: never renumber.
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SONG_FIELD_TIMES_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SONG_FIELD_TIMES_H_

#include <cstdint>

namespace core2 {

enum class song_field : std::int32_t {
  none = 0,  // a field whose changes are not recorded
  tag_state = 1,
  title = 2,
  duration = 3,
  copyright = 4,
  track = 5,
  disc_number = 6,
  year = 7,
  artist = 8,
  album = 9,
  genre_set = 10,
};

// The largest code; codes above it (from a newer program) are ignored.
constexpr std::int32_t kLastSongField = static_cast<std::int32_t>(song_field::genre_set);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SONG_FIELD_TIMES_H_
