// core2::artist: a row of the table "artists" of the library database.
//
// The counters are kept by the schema's triggers; the row layer reads them
// and never writes them. An artist row goes away by trigger when neither a
// song nor a frozen song copy names it any more.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_ARTIST_H_
#define HARMOVANTA_CORE2_DBSCHEMA_ARTIST_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct artist {
  static constexpr const char* table_name = "artists";
  static const orm::table& table() { return orm::table_of<artist>(); }

  std::int64_t artist_id = 0;
  std::string artist_name;
  std::int32_t artist_song_count = 0;
  std::int32_t artist_const_song_count = 0;
  std::int32_t artist_remote_song_count = 0;
  std::int32_t artist_album_count = 0;
  std::int32_t artist_remote_album_count = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(artist_id, "artist_id", orm::kAutoKey);
    v.visit_column(artist_name, "artist_name", orm::kNotNull | orm::kUnique | orm::kNocaseIndex);
    v.visit_column(artist_song_count, "artist_song_count", orm::kTriggerMaintained, "0");
    v.visit_column(artist_const_song_count, "artist_const_song_count", orm::kTriggerMaintained,
                   "0");
    v.visit_column(artist_remote_song_count, "artist_remote_song_count", orm::kTriggerMaintained,
                   "0");
    v.visit_column(artist_album_count, "artist_album_count", orm::kTriggerMaintained, "0");
    v.visit_column(artist_remote_album_count, "artist_remote_album_count", orm::kTriggerMaintained,
                   "0");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_ARTIST_H_
