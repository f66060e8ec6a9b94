// core2::sync_point: a row of the table "sync_points" of the library
// database: a place other than this library where songs live (another
// device or store). Songs on a sync point are "remote".
//
// sp_type 2 is the sync point named "notavailable" that receives missing
// local files; the other types, sp_data and sp_description belong to the
// synchronisation. sp_data and sp_description are two separate columns.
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

  // A record starts with sync-point type 1 unless told otherwise.
  explicit sync_point(std::int32_t type = 1) : sp_type(type) {}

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
