/*
 * Stores single keys in the table and mirrors them in a map that is filled once, so a later direct
 * replace_kv_value call does not show in an existing snapshot.
 */
#include "dbschema/kv_store.h"

#include <vector>

#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"

namespace core2 {

orm::status replace_kv_value(orm::dbo& db, const std::string& key, const std::string& value) {
  // No columns are named, so the binding relies on the table having exactly kv_key and kv_value,
  // in that order.
  orm::sqlite3stmt stmt(db.db(), "INSERT OR REPLACE INTO kv_store VALUES(?, ?)");
  stmt.bind_string(1, key);
  stmt.bind_string(2, value);
  return stmt.run();
}

kv_store_snapshot::kv_store_snapshot(orm::dbo& db) {
  std::vector<kv_entry> rows;
  orm::ignore(db.select_list(kv_entry::table().select_all_sql(), rows),
              "the rows read before a failure are kept");
  for (kv_entry& row : rows) _values[row.kv_key] = std::move(row.kv_value);
}

orm::status kv_store_snapshot::set(orm::dbo& db, const std::string& key, const std::string& value) {
  orm::status written = replace_kv_value(db, key, value);
  if (written) _values[key] = value;
  return written;
}

orm::status kv_store_snapshot::set_store_id(orm::dbo& db, const std::string& store_id) {
  return set(db, "store_id", store_id);
}

orm::status kv_store_snapshot::set_store_type(orm::dbo& db, int store_type) {
  return set(db, "store_type", std::to_string(store_type));
}

std::string kv_store_snapshot::get(const std::string& key) const {
  auto it = _values.find(key);
  // An absent key and a key stored with an empty value look the same here; values() tells them
  // apart.
  return it != _values.end() ? it->second : std::string();
}

}  // namespace core2
