// core2::deleted_server_song: a row of the table "deleted_server_songs" of
// the library database. A trigger writes one when a local song that had a
// web-service id is deleted.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_DELETED_SERVER_SONG_H_
#define HARMOVANTA_CORE2_DBSCHEMA_DELETED_SERVER_SONG_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct deleted_server_song {
  static constexpr const char* table_name = "deleted_server_songs";
  static const orm::table& table() { return orm::table_of<deleted_server_song>(); }

  std::int64_t dss_id = 0;
  std::string dss_server_id;
  std::string dss_upload_id;

  template <typename V>
  void describe(V& v) {
    v.visit_column(dss_id, "dss_id", orm::kAutoKey);
    v.visit_column(dss_server_id, "dss_server_id", 0);
    v.visit_column(dss_upload_id, "dss_upload_id", 0);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_DELETED_SERVER_SONG_H_
