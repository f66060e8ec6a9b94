#include "core/settings_store.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "dbschema/kv_store.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {

settings_store& settings_store::instance() {
  static settings_store store;
  return store;
}

std::string settings_store::read_row(const std::string& key) {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  // The SELECT is prepared once a thread, on that thread's connection, and
  // prepared again when the connection was replaced. Made after the
  // connection, it is finalised before it when the thread ends.
  struct kept_select {
    sqlite3* connection = nullptr;
    std::unique_ptr<orm::sqlite3stmt> stmt;
  };
  thread_local kept_select select;
  sqlite3* const connection = db.db().handle();
  if (!select.stmt || select.connection != connection) {
    select.stmt = std::make_unique<orm::sqlite3stmt>(db.db(), kSelectKvValueSql);
    select.connection = connection;
    if (!select.stmt->is_prepared()) {
      // No table yet (a library being created): try again next time.
      select.stmt.reset();
      return std::string();
    }
  }
  orm::sqlite3stmt& stmt = *select.stmt;
  orm::statement_reset after_use(stmt);
  std::string value;
  stmt.bind_string(1, key);
  if (stmt.step() == SQLITE_ROW) stmt.get_string(0, value);
  return value;
}

std::string settings_store::get_string(const std::string& key) {
  {
    mutex_guard guard(_lock);
    auto it = _cache.find(key);
    if (it != _cache.end() && !it->second.persisted) return it->second.value;
  }
  // The database is read without the lock: readers on other threads do not
  // wait for each other, and the first read of the process may start the
  // connection manager, which reads settings itself.
  std::string value = read_row(key);
  if (value.empty()) return value;
  mutex_guard guard(_lock);
  auto it = _cache.find(key);
  if (it == _cache.end()) {
    _cache.emplace(key, entry{value, true});
  } else if (it->second.persisted) {
    it->second.value = value;
  }  // else a memory-only value came meanwhile; it answers the next read
  return value;
}

bool settings_store::set_string(const std::string& key, const std::string& value, bool persist) {
  if (!persist) {
    mutex_guard guard(_lock);
    _cache[key] = entry{value, false};
    return true;
  }
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::joined_transaction transaction(db);
  if (!transaction.began()) {
    const orm::status& began = transaction.begin_status();
    write_error_log("settings_store::set_string: no write transaction for %s (%d)", key.c_str(),
                    began.code());
    return false;
  }
  const orm::status written = replace_kv_value(db, key, value);
  if (!written) {
    write_error_log("settings_store::set_string: %s not stored (%d): %s", key.c_str(),
                    written.code(), written.message().c_str());
  }
  const orm::status committed = transaction.commit();
  if (!committed) {
    write_error_log("settings_store::set_string: %s not committed: %s", key.c_str(),
                    committed.to_string().c_str());
  }
  if (!written || !committed) return false;
  // Only a stored value takes the key's place in the cache: a write that
  // did not commit leaves a memory-only value of the key answering reads.
  mutex_guard guard(_lock);
  _cache[key] = entry{value, true};
  return true;
}

int settings_store::get_int(const std::string& key, int default_value) {
  const std::string text = get_string(key);
  if (text.empty()) return default_value;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return default_value;
  return static_cast<int>(value);
}

bool settings_store::set_int(const std::string& key, int value, bool persist) {
  return set_string(key, std::to_string(value), persist);
}

bool settings_store::get_bool(const std::string& key) { return get_string(key) == "true"; }

bool settings_store::set_bool(const std::string& key, bool value, bool persist) {
  return set_string(key, value ? "true" : "false", persist);
}

}  // namespace core2
