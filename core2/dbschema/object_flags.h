// core2::object_flags: a row of the table "object_flags" of the library
// database, the flag word of one library object (kind and row id) that
// selects it for synchronisation. A row exists only while its flags are not
// 0: a trigger deletes it when they become 0, and the delete triggers of
// songs, playlists, artists and albums delete the object's row.
//
// Object kinds: dbschema/object_kinds.h; the bits of the flag word:
// dbschema/object_flag_bits.h.
//
// Thread safety: a plain record; one thread uses a record at a time.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_OBJECT_FLAGS_H_
#define HARMOVANTA_CORE2_DBSCHEMA_OBJECT_FLAGS_H_

#include <cstdint>

#include "orm/column.h"
#include "orm/table.h"

namespace core2 {

struct object_flags {
  static constexpr const char* table_name = "object_flags";
  static const orm::table& table() { return orm::table_of<object_flags>(); }

  std::int32_t objflags_object_type = 0;
  std::int64_t objflags_rowid = 0;
  std::int64_t objflags_flags = 0;

  template <typename V>
  void describe(V& v) {
    v.visit_column(objflags_object_type, "objflags_object_type", orm::kKey);
    v.visit_column(objflags_rowid, "objflags_rowid", orm::kKey);
    v.visit_column(objflags_flags, "objflags_flags", 0, "0");
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_OBJECT_FLAGS_H_
