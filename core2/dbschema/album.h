// core2::album: a row of the table "albums" of the library database.
//
// Album names are not unique: albums of different artists may share one.
// The song counters are kept by the schema's triggers, which also delete an
// album that no song and no frozen song copy names any more.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_ALBUM_H_
#define HARMOVANTA_CORE2_DBSCHEMA_ALBUM_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct album {
  static constexpr const char* table_name = "albums";
  static const orm::table& table() { return orm::table_of<album>(); }

  std::int64_t album_id = 0;
  std::string album_name;
  std::int32_t album_track_count = 0;  // from the tags
  std::int32_t album_disc_count = 1;   // from the tags
  std::int32_t album_year = 0;
  std::int32_t album_song_count = 0;
  std::int32_t album_const_song_count = 0;
  std::int32_t album_remote_song_count = 0;
  std::string album_internal_info;
  std::string album_artist_name;  // the album-artist tag

  template <typename V>
  void describe(V& v) {
    v.visit_column(album_id, "album_id", orm::kAutoKey);
    v.visit_column(album_name, "album_name", orm::kNotNull | orm::kIndexed | orm::kNocaseIndex);
    v.visit_column(album_track_count, "album_track_count", 0);
    v.visit_column(album_disc_count, "album_disc_count", 0);
    v.visit_column(album_year, "album_year", 0);
    v.visit_column(album_song_count, "album_song_count", orm::kTriggerMaintained, "0");
    v.visit_column(album_const_song_count, "album_const_song_count", orm::kTriggerMaintained, "0");
    v.visit_column(album_remote_song_count, "album_remote_song_count", orm::kTriggerMaintained,
                   "0");
    v.visit_column(album_internal_info, "album_internal_info", 0);
    v.visit_column(album_artist_name, "album_artist_name", 0);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_ALBUM_H_
