// core2::genre, core2::genre_set and core2::genre_set_with_genres: rows of
// the tables "genres" and "genre_sets" of the library database.
//
// A song names one genre set; the link table "gss" lists the genres a set
// contains. Two descriptions of "genre_sets" exist: genre_set, the row that
// songs refer to, and genre_set_with_genres, which also declares the "gss"
// relation and is the one the schema is built from (the only description
// in the program that declares it).
//
// Thread safety: plain records; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_GENRE_H_
#define HARMOVANTA_CORE2_DBSCHEMA_GENRE_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/many_ref.h"
#include "orm/table.h"

namespace core2 {

struct genre {
  static constexpr const char* table_name = "genres";
  static const orm::table& table() { return orm::table_of<genre>(); }

  std::int64_t genre_id = 0;
  std::string genre_name;
  // Kept by the triggers of the schema.
  std::int32_t genre_const_song_count = 0;
  std::int32_t genre_song_count = 0;
  std::int32_t genre_remote_song_count = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(genre_id, "genre_id", orm::kAutoKey);
    v.visit_column(genre_name, "genre_name", orm::kNotNull | orm::kUnique | orm::kNocaseIndex);
    v.visit_column(genre_const_song_count, "genre_const_song_count", orm::kTriggerMaintained, "0");
    v.visit_column(genre_song_count, "genre_song_count", orm::kTriggerMaintained, "0");
    v.visit_column(genre_remote_song_count, "genre_remote_song_count", orm::kTriggerMaintained,
                   "0");
  }
};

struct genre_set {
  static constexpr const char* table_name = "genre_sets";
  static const orm::table& table() { return orm::table_of<genre_set>(); }

  std::int64_t genset_id = 0;
  std::string genset_text;  // the text that identifies the set

  template <typename V>
  void describe(V& v) {
    v.visit_column(genset_id, "genset_id", orm::kAutoKey);
    v.visit_column(genset_text, "genset_text", orm::kUnique);
  }
};

// A genre set with its genres through "gss", ordered by genre name.
struct genre_set_with_genres : genre_set {
  static const orm::table& table() { return orm::table_of<genre_set_with_genres>(); }

  orm::many_ref<genre> genres;

  template <typename V>
  void describe(V& v) {
    genre_set::describe(v);
    v.visit_relation(genres, 1, "gss", "gss", "genre_name");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_GENRE_H_
