// core2::artwork: a row of the table "artworks" of the library database,
// one artwork image file.
//
// artwork_song_count is kept by the song triggers only. It is left out of
// the row INSERT and UPDATE statements: a record carries whatever count it
// was read with, and writing that stale value back would let the library
// cleaner, which deletes artworks whose count is 0 together with their
// image files, remove artworks that songs still use.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_ARTWORK_H_
#define HARMOVANTA_CORE2_DBSCHEMA_ARTWORK_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct artwork {
  static constexpr const char* table_name = "artworks";
  static const orm::table& table() { return orm::table_of<artwork>(); }

  std::int64_t artwork_id = 0;
  std::string artwork_filename;
  std::int32_t artwork_song_count = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(artwork_id, "artwork_id", orm::kAutoKey);
    v.visit_column(artwork_filename, "artwork_filename", orm::kNotNull | orm::kIndexed);
    v.visit_column(artwork_song_count, "artwork_song_count", orm::kTriggerMaintained, "0");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_ARTWORK_H_
