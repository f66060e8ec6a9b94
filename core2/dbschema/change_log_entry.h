// core2::change_log_entry: a row of the table "change_log" of the library
// database, from which synchronisation learns what changed on this device.
// The schema's triggers write it; cl_timestamp is filled by SQLite.
//
// Codes: cl_object_type 1 playlist, 2 playlist entry (cl_rowid the
// playlist, cl_rowid_related the song), 3 song; cl_operation 1 insert,
// 2 update, 3 delete. The seed row that marks the start of the log carries
// -1 in both, and in both ids.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_CHANGE_LOG_ENTRY_H_
#define HARMOVANTA_CORE2_DBSCHEMA_CHANGE_LOG_ENTRY_H_

#include <cstdint>
#include <string>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct change_log_entry {
  static constexpr const char* table_name = "change_log";
  static const orm::table& table() { return orm::table_of<change_log_entry>(); }

  std::int64_t cl_id = 0;
  std::int32_t cl_object_type = 0;
  std::int32_t cl_operation = 0;
  std::int64_t cl_rowid = 0;
  // The song of a playlist entry; for a deleted song its content hash.
  std::int64_t cl_rowid_related = 0;
  // The old name of a renamed or deleted playlist; the title and artist
  // name of a deleted song.
  std::string cl_description;
  std::int64_t cl_timestamp = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(cl_id, "cl_id", orm::kAutoKey);
    v.visit_column(cl_object_type, "cl_object_type", orm::kIndexed);
    v.visit_column(cl_operation, "cl_operation", orm::kIndexed);
    v.visit_column(cl_rowid, "cl_rowid", orm::kIndexed);
    v.visit_column(cl_rowid_related, "cl_rowid_related", orm::kIndexed);
    v.visit_column(cl_description, "cl_description", 0);
    v.visit_column(cl_timestamp, "cl_timestamp", 0, "(strftime('%s','now'))");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_CHANGE_LOG_ENTRY_H_
