// core2::settings_store: the program's configuration, a process-wide table
// of named text values (keys: core/settings_keys.h).
//
// A value is either persisted, as a row of kv_store in the library
// database (written through the calling thread's connection,
// core/dbo_manager.h), or held in memory for the rest of the run. A
// memory-only value shadows any row of its key for the rest of the run;
// that is how the start-up values (the database path among them) exist
// before any database does. A persisted value is read from the database on
// every call, so rows other code changes with its own SQL are seen at the
// next read; an empty stored value reads like a missing one.
//
//   settings_store& s = settings_store::instance();
//   s.set_string(settings_keys::db_file_name, path, false);  // memory only
//   s.set_bool(settings_keys::is_trusted, true, true);       // persisted
//   if (s.get_bool(settings_keys::is_trusted)) ...
//
// Typed views: a bool is "true" (exactly) or "false"; an int is its decimal
// text. Key and value are bound as statement parameters, so a value of any
// length and with any quotes is stored as it is.
//
// Thread safety: every function may be called from any thread. One lock
// guards the cache and nothing else: it is never held while the database
// is read or written, so readers of persisted values do not wait for each
// other, and the first read of the process may start the connection
// manager (which reads settings itself). A persisted write runs in a
// transaction (joining one the caller holds on its connection), so it
// takes the process-wide write lock before the store's lock, never after.
#ifndef HARMOVANTA_CORE2_CORE_SETTINGS_STORE_H_
#define HARMOVANTA_CORE2_CORE_SETTINGS_STORE_H_

#include <map>
#include <string>

#include "orm/noncopyable.h"
#include "utils/mutex.h"

namespace core2 {

class settings_store : private orm::noncopyable {
 public:
  // The store, created empty on first use and destroyed at exit.
  static settings_store& instance();

  // The value, or an empty text when there is none (also when reading the
  // database failed).
  std::string get_string(const std::string& key) EXCLUDES(_lock);
  // persist: write the row (inside the caller's transaction on database 0
  // when one is open, else in a transaction of its own); otherwise hold
  // the value in memory only. True on success; a failed write leaves the
  // value as it was.
  bool set_string(const std::string& key, const std::string& value, bool persist) EXCLUDES(_lock);

  // The value read as "%d" reads it (leading blanks, a sign, the digits up
  // to the first other character); `default_value` when it is empty, has
  // no leading digits or does not fit an int.
  int get_int(const std::string& key, int default_value) EXCLUDES(_lock);
  bool set_int(const std::string& key, int value, bool persist) EXCLUDES(_lock);

  // True only when the value is exactly "true".
  bool get_bool(const std::string& key) EXCLUDES(_lock);
  bool set_bool(const std::string& key, bool value, bool persist) EXCLUDES(_lock);

 private:
  struct entry {
    std::string value;
    bool persisted;  // false: memory only, answers reads
  };

  settings_store() = default;

  // The value of the key's row on the calling thread's connection to the
  // library; empty when there is none or the read failed.
  static std::string read_row(const std::string& key);

  mutex _lock;
  std::map<std::string, entry, std::less<>> _cache GUARDED_BY(_lock);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_SETTINGS_STORE_H_
