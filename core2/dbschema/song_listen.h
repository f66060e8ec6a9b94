// core2::song_listen: a row of the table "song_listens" of the library
// database, one listen recorded by the player for the listen upload.
//
// listen_date is stamped with the current time when the row is inserted.
// The mode, source and action texts are the player's words; the history
// gives empty ones when it has no source, and the four NOT NULL texts store
// an empty text as '' so that such a listen is kept.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SONG_LISTEN_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SONG_LISTEN_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct song_listen {
  static constexpr const char* table_name = "song_listens";
  static const orm::table& table() { return orm::table_of<song_listen>(); }

  std::int64_t listen_id = 0;
  std::string listen_server_id;  // the web service's id of the song
  std::string listen_mode;
  std::string listen_source;
  std::string listen_action;
  std::int64_t listen_date = 0;  // start, seconds since 1970
  std::int64_t listen_end_time = 0;
  std::int32_t listen_time_zone = 0;
  double listen_longitude = 0.0;
  double listen_latitude = 0.0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(listen_id, "listen_id", orm::kAutoKey);
    v.visit_column(listen_server_id, "listen_server_id", orm::kNotNull | orm::kEmptyText);
    v.visit_column(listen_mode, "listen_mode", orm::kNotNull | orm::kEmptyText);
    v.visit_column(listen_source, "listen_source", orm::kNotNull | orm::kEmptyText);
    v.visit_column(listen_action, "listen_action", orm::kNotNull | orm::kEmptyText);
    v.visit_column(listen_date, "listen_date", orm::kStampOnInsert);
    v.visit_column(listen_end_time, "listen_end_time", orm::kNotNull);
    v.visit_column(listen_time_zone, "listen_time_zone", orm::kNotNull);
    v.visit_column(listen_longitude, "listen_longitude", 0);
    v.visit_column(listen_latitude, "listen_latitude", 0);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SONG_LISTEN_H_
