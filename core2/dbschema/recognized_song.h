// core2::recognized_song: a row of the table "recognized_songs" of the
// library database, one song that the web service identified from a
// recording.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_RECOGNIZED_SONG_H_
#define HARMOVANTA_CORE2_DBSCHEMA_RECOGNIZED_SONG_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct recognized_song {
  static constexpr const char* table_name = "recognized_songs";
  static const orm::table& table() { return orm::table_of<recognized_song>(); }

  std::int64_t rs_id = 0;
  std::string rs_server_id;  // the identified song's id on the web service
  std::string rs_title;
  std::string rs_file_name;
  std::string rs_album_name;
  std::string rs_artist_name;
  std::string rs_artwork_file_name;
  std::int64_t rs_date = 0;  // when it was identified
  double rs_longitude = 0.0;
  double rs_latitude = 0.0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(rs_id, "rs_id", orm::kAutoKey);
    v.visit_column(rs_server_id, "rs_server_id", orm::kNotNull | orm::kEmptyText);
    v.visit_column(rs_title, "rs_title", 0);
    v.visit_column(rs_file_name, "rs_file_name", 0);
    v.visit_column(rs_album_name, "rs_album_name", 0);
    v.visit_column(rs_artist_name, "rs_artist_name", 0);
    v.visit_column(rs_artwork_file_name, "rs_artwork_file_name", 0);
    v.visit_column(rs_date, "rs_date", 0, "0");
    v.visit_column(rs_longitude, "rs_longitude", 0, "0");
    v.visit_column(rs_latitude, "rs_latitude", 0, "0");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_RECOGNIZED_SONG_H_
