// core2::playlist: a row of the table "playlists" of the library database,
// with its songs through the link table "playlist_songs" in entry order.
//
// The two song counters are written by the playlist functions' own SQL (the
// remote count is also adjusted by a trigger), never by the row INSERT or
// UPDATE. playlist_flags is a bit set of the playlist functions; entry
// changes are written to the change log only while the values 2 and 4 are
// both clear.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_PLAYLIST_H_
#define HARMOVANTA_CORE2_DBSCHEMA_PLAYLIST_H_

#include <cstdint>
#include <string>

#include "dbschema/song.h"
#include "orm/column.h"
#include "orm/many_ref.h"
#include "orm/table.h"

namespace core2 {

struct playlist {
  static constexpr const char* table_name = "playlists";
  static const orm::table& table() { return orm::table_of<playlist>(); }

  std::int64_t playlist_id = 0;
  std::string playlist_name;
  std::int64_t playlist_flags = 0;
  std::int32_t playlist_song_count = 0;
  std::int32_t playlist_remote_song_count = 0;
  // When the playlist got its name (seconds since 1970): set by trigger
  // when it is created or renamed here, taken from the peer when a merge
  // creates or renames it, the later of the two when a merge pairs it with
  // a peer's playlist of its name. A deletion records it, so that it
  // removes on other devices only the playlist the deleting device knew
  // (not one named later). 0 or NULL: unknown (a library of an earlier
  // program).
  std::int64_t playlist_named_at = 0;
  orm::many_ref<song> songs;

  template <typename V>
  void describe(V& v) {
    v.visit_column(playlist_id, "playlist_id", orm::kAutoKey);
    v.visit_column(playlist_name, "playlist_name",
                   orm::kNotNull | orm::kUnique | orm::kNocaseIndex);
    v.visit_column(playlist_flags, "playlist_flags", 0, "0");
    v.visit_column(playlist_song_count, "playlist_song_count", orm::kTriggerMaintained, "0");
    v.visit_column(playlist_remote_song_count, "playlist_remote_song_count",
                   orm::kTriggerMaintained, "0");
    v.visit_column(playlist_named_at, "playlist_named_at", orm::kTriggerMaintained);
    v.visit_relation(songs, 1, "playlist_songs", "pls", "song_order");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_PLAYLIST_H_
