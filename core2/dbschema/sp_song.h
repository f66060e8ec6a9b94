// core2::sp_song: a row of the table "sp_songs" of the library database:
// song S exists at sync point P. The table is keyed by its two reference
// columns and its rows go with the song or the sync point.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SP_SONG_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SP_SONG_H_

#include "dbschema/song.h"
#include "dbschema/sync_point.h"
#include "orm/column.h"
#include "orm/lazy_ref.h"
#include "orm/table.h"

namespace core2 {

struct sp_song {
  static constexpr const char* table_name = "sp_songs";
  static const orm::table& table() { return orm::table_of<sp_song>(); }

  orm::lazy_ref<song> sps_song;      // the column "sps_song_id"
  orm::lazy_ref<sync_point> sps_sp;  // the column "sps_sp_id"

  template <typename V>
  void describe(V& v) {
    constexpr std::uint32_t kFlags = orm::kOnDeleteCascade | orm::kOnUpdateCascade | orm::kKey;
    v.visit_reference(sps_song, "sps", kFlags);
    v.visit_reference(sps_sp, "sps", kFlags);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SP_SONG_H_
