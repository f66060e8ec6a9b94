// The table "kv_store" of the library database: text values by text key.
// It holds the settings that are persisted (core/settings_store.h) and the
// schema's own keys:
//   "schema"            the schema version of the file
//   "sync_compat_list"  older versions synchronisation can still exchange
//                       with, newest first, separated by single blanks
//   "song_count"        the number of songs as decimal text, kept by trigger
//   "store_id"          this database's identity (a UUID)
//   "store_type"        the kind of store as decimal text
//
// core2::kv_entry is the row record; replace_kv_value and
// kSelectKvValueSql are the two statements every writer and reader of a
// single key uses, with key and value bound as parameters (so any value,
// of any length and with any quotes, is stored as it is).
//
// core2::kv_store_snapshot is an ordered copy of the table: loaded from a
// connection in one query, and updated together with the table through
// set. Schema creation writes the store keys through it and the database
// merge compares two libraries with it.
//
// Thread safety: a snapshot is used by one thread at a time, with a
// connection of that thread.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_KV_STORE_H_
#define HARMOVANTA_CORE2_DBSCHEMA_KV_STORE_H_

#include <map>
#include <string>

#include "orm/column.h"
#include "orm/status.h"
#include "orm/table.h"

namespace orm {
class dbo;
}

namespace core2 {

struct kv_entry {
  static constexpr const char* table_name = "kv_store";
  static const orm::table& table() { return orm::table_of<kv_entry>(); }

  std::string kv_key;
  std::string kv_value;

  template <typename V>
  void describe(V& v) {
    v.visit_column(kv_key, "kv_key", orm::kKey);
    v.visit_column(kv_value, "kv_value", 0);
  }
};

// The value of one key: bind the key to parameter 1; one row or none.
inline constexpr const char* kSelectKvValueSql = "SELECT kv_value FROM kv_store WHERE kv_key = ?";

// Stores `value` (as text, also when empty) under `key`, replacing the row
// of an existing key. Answers the step's status.
orm::status replace_kv_value(orm::dbo& db, const std::string& key, const std::string& value);

class kv_store_snapshot {
 public:
  // An empty snapshot.
  kv_store_snapshot() = default;
  // Every row of "SELECT * FROM kv_store"; a failed query leaves the rows
  // read before it.
  explicit kv_store_snapshot(orm::dbo& db);

  // Writes the pair into kv_store on `db` (replacing the key's row) and, on
  // success, into the snapshot. Answers the write's status.
  orm::status set(orm::dbo& db, const std::string& key, const std::string& value);
  orm::status set_store_id(orm::dbo& db, const std::string& store_id);
  orm::status set_store_type(orm::dbo& db, int store_type);

  const std::map<std::string, std::string>& values() const { return _values; }
  // The value of `key`, or an empty text when the snapshot has none.
  std::string get(const std::string& key) const;

 private:
  std::map<std::string, std::string> _values;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_KV_STORE_H_
