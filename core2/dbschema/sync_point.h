// core2::sync_point: a row of the table "sync_points" of the library
// database: a place other than this library where songs live (another
// device or store). Songs on a sync point are "remote".
//
// sp_type is the kind of store the point stands for: a peer's point takes
// the peer's "store_type"; the sync point named "notavailable" that
// receives missing local files is of type_library. sp_data and
// sp_description belong to the synchronisation; they are two separate
// columns.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SYNC_POINT_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SYNC_POINT_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct sync_point {
  static constexpr const char* table_name = "sync_points";
  static const orm::table& table() { return orm::table_of<sync_point>(); }

  // The kinds of store (sp_type).
  //
  // A peer whose library states no store type gets a point of this type;
  // a merge with such a peer never deletes songs here.
  static constexpr std::int32_t type_unknown_store = 1;
  // A library of this program (db_schema::library_store_type), and the
  // cleaner's "notavailable" point.
  static constexpr std::int32_t type_library = 2;

  // A record starts with type_unknown_store unless told otherwise.
  explicit sync_point(std::int32_t type = type_unknown_store) : sp_type(type) {}

  std::int64_t sp_id = 0;
  std::int32_t sp_type;
  std::string sp_name;
  std::string sp_data;
  std::string sp_description;
  // Marks of the last synchronisation with it; 0 before the first.
  std::int64_t sp_last_sync_local = 0;
  std::int64_t sp_last_sync_remote = 0;
  std::int64_t sp_last_sync_timestamp = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(sp_id, "sp_id", orm::kAutoKey);
    v.visit_column(sp_type, "sp_type", orm::kIndexed);
    v.visit_column(sp_name, "sp_name", orm::kNotNull | orm::kUnique);
    v.visit_column(sp_data, "sp_data", 0);
    v.visit_column(sp_description, "sp_description", 0);
    v.visit_column(sp_last_sync_local, "sp_last_sync_local", 0);
    v.visit_column(sp_last_sync_remote, "sp_last_sync_remote", 0);
    v.visit_column(sp_last_sync_timestamp, "sp_last_sync_timestamp", 0, "0");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SYNC_POINT_H_
