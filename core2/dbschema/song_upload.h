// core2::song_upload: a row of the table "song_uploads" of the library
// database, one upload of a song to the web service. The upload code looks
// for rows of su_type 0. The row goes with its song (ON DELETE CASCADE).
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SONG_UPLOAD_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SONG_UPLOAD_H_

#include <cstdint>

#include "dbschema/song.h"
#include "orm/column.h"
#include "orm/lazy_ref.h"
#include "orm/table.h"

namespace core2 {

struct song_upload {
  static constexpr const char* table_name = "song_uploads";
  static const orm::table& table() { return orm::table_of<song_upload>(); }
  // The kinds of upload (su_type).
  static constexpr std::int32_t fingerprint_type = 0;
  static constexpr std::int32_t preview_type = 1;

  std::int64_t su_id = 0;
  std::int32_t su_type = 0;
  std::int32_t su_start_time = -1;
  std::int32_t su_end_time = -1;
  orm::lazy_ref<song> su_song;  // the column "su_song_id"

  template <typename V>
  void describe(V& v) {
    v.visit_column(su_id, "su_id", orm::kAutoKey);
    v.visit_column(su_type, "su_type", 0);
    v.visit_column(su_start_time, "su_start_time", 0);
    v.visit_column(su_end_time, "su_end_time", 0);
    v.visit_reference(su_song, "su", orm::kOnDeleteCascade | orm::kOnUpdateCascade | orm::kNotNull);
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SONG_UPLOAD_H_
