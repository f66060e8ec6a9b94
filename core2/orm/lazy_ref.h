// orm::lazy_ref<T>: a row member that refers to a row of T's table.
//
// In the owner's table it is one column per key column of T's table
// (declared with visit_reference, orm/row_visitors.h). In the record it is
// one of three states:
//
//   null      no row (record null, loaded)
//   key only  the row is named by its key but not read (not loaded); the
//             first get() reads it with one statement. A reference read
//             from a query keeps a one-integer key by itself, without a
//             record, until peek() or get() asks for one: reading many rows
//             costs no allocation per reference
//   loaded    the whole row is held (record, loaded)
//
// A reference read from a query that joined T's table is loaded at once; one
// read from the reference column alone is key only; a NULL or absent column
// gives null. A load that finds no row leaves the reference null for good:
// later get() calls return null without a statement.
//
// The loader is the proxy of the connection the owner row was read from;
// it resolves, at load time, to the calling thread's connection to that
// database. A proxy never changes once made, so the references read by one
// query share one loader, and copies share it too; a copy never shares its
// record, so it loads on its own.
//
// Thread safety: one thread uses a reference at a time.
#ifndef HARMOVANTA_CORE2_ORM_LAZY_REF_H_
#define HARMOVANTA_CORE2_ORM_LAZY_REF_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "orm/dbo.h"
#include "orm/row_visitors.h"
#include "orm/sqlite3stmt.h"
#include "orm/sqlite_proxy.h"
#include "orm/table.h"

namespace orm {

template <typename T>
class lazy_ref {
 public:
  lazy_ref() = default;
  lazy_ref(const lazy_ref& other)
      : _record(other._record ? std::make_unique<T>(*other._record) : nullptr),
        _key(other._key),
        _key_only(other._key_only),
        _loaded(other._loaded),
        _loader(other._loader) {}
  // The source is left null.
  lazy_ref(lazy_ref&& other) noexcept
      : _record(std::move(other._record)),
        _key(other._key),
        _key_only(std::exchange(other._key_only, false)),
        _loaded(std::exchange(other._loaded, true)),
        _loader(std::move(other._loader)) {}
  // Copy-and-swap: assigning a reference to itself, or to a copy of one
  // that shares nothing with it, is safe.
  lazy_ref& operator=(lazy_ref other) noexcept {
    swap(other);
    return *this;
  }
  ~lazy_ref() = default;

  void swap(lazy_ref& other) noexcept {
    std::swap(_record, other._record);
    std::swap(_key, other._key);
    std::swap(_key_only, other._key_only);
    std::swap(_loaded, other._loaded);
    std::swap(_loader, other._loader);
  }

  // The referenced row, read first when the reference is key only; null
  // for a null reference.
  T* get() {
    if (!_loaded) load();
    return _record.get();
  }
  // The held record as it is, without loading: for a key-only reference, a
  // record that holds only the key.
  T* peek() const {
    if (_key_only) make_key_record();
    return _record.get();
  }

  bool is_null() const { return _record == nullptr && !_key_only; }
  bool loaded() const { return _loaded; }

  // Holds `row`; the loader becomes a clone of `proxy`.
  void set(sqlite_proxy& proxy, T row, bool loaded) {
    _loader.reset(proxy.clone());
    _key_only = false;
    _loaded = loaded;
    if (_record) {
      *_record = std::move(row);
    } else {
      _record = std::make_unique<T>(std::move(row));
    }
  }
  // Holds `record` (not null) with `loader`, which may be shared.
  void set(std::shared_ptr<sqlite_proxy> loader, std::unique_ptr<T> record, bool loaded) {
    _loader = std::move(loader);
    _record = std::move(record);
    _key_only = false;
    _loaded = loaded;
  }
  // Key only, for a table keyed by one integer: the row whose key is `key`,
  // read through `loader` (which may be shared) on first use. No record is
  // made until one is asked for.
  void set_key(std::shared_ptr<sqlite_proxy> loader, std::int64_t key) {
    _loader = std::move(loader);
    _record.reset();
    _key = key;
    _key_only = true;
    _loaded = false;
  }
  // As above with the connection's proxy; a null `row` resets.
  void set(dbo& db, const T* row, bool loaded) {
    if (row == nullptr) {
      reset();
    } else {
      set(db.proxy(), *row, loaded);
    }
  }

  void reset() {
    _record.reset();
    _key_only = false;
    _loader.reset();
    _loaded = true;
  }

 private:
  // The record of a key-only reference: its key, nothing else.
  void make_key_record() const {
    _record = std::make_unique<T>();
    key_setter setter(_key);
    _record->describe(setter);
    _key_only = false;
  }

  // Reads the row named by the record's key with T's select-by-key text on
  // the loader's connection; no row (or an error) makes the reference null.
  void load() {
    _loaded = true;
    if (_key_only) make_key_record();
    if (!_record || !_loader) return;
    sqlite3stmt stmt(_loader->handle(), table_of<T>().select_by_key_sql());
    int counter = 1;
    key_binder keys(stmt, &counter);
    _record->describe(keys);
    if (stmt.step() == SQLITE_ROW) {
      row_reader<T>(stmt, *_loader).read(*_record);
    } else {
      reset();
    }
  }

  // A key-only reference holds its key in _key (and no record) until a
  // record is asked for; peek() makes it then, so both are mutable.
  mutable std::unique_ptr<T> _record;
  std::int64_t _key = 0;
  mutable bool _key_only = false;
  bool _loaded = true;
  std::shared_ptr<sqlite_proxy> _loader;  // never changed once made: shared
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_LAZY_REF_H_
