// orm::many_ref<T>: the rows of T's table linked to one owner row through a
// link table, in link order.
//
// The owner declares it in its describe:
//   v.visit_relation(songs, 1, "playlist_songs", "pls", "song_order");
// Its full description then keeps the relation under the link table's name
// (orm::many_ref_info: the link columns, from which the schema builder
// creates the link table and its index, and the SELECT text of one owner's
// targets). Reading an owner row sets the member up: a clone of the
// reader's proxy as loader, the relation, the owner's key values, and the
// window offset 0, no limit. No statement runs for that; fetch() runs the
// select for the window.
//
// Copies are deep (the loader is cloned); a moved-from member is empty.
//
// Thread safety: one thread uses a member at a time; fetch() runs on the
// calling thread's connection to the owner's database.
#ifndef HARMOVANTA_CORE2_ORM_MANY_REF_H_
#define HARMOVANTA_CORE2_ORM_MANY_REF_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orm/column.h"
#include "orm/result.h"
#include "orm/row_visitors.h"
#include "orm/sqlite3stmt.h"
#include "orm/sqlite_proxy.h"
#include "orm/table.h"

namespace orm {

template <typename T>
class many_ref {
 public:
  many_ref() = default;
  many_ref(const many_ref& other)
      : _loader(other._loader ? other._loader->clone() : nullptr),
        _offset(other._offset),
        _limit(other._limit),
        _sql(other._sql),
        _relation(other._relation),
        _key_values(other._key_values) {}
  // The source is left empty.
  many_ref(many_ref&& other) noexcept
      : _loader(std::move(other._loader)),
        _offset(other._offset),
        _limit(other._limit),
        _sql(std::move(other._sql)),
        _relation(other._relation),
        _key_values(std::move(other._key_values)) {
    other.clear();
  }
  many_ref& operator=(many_ref other) noexcept {
    swap(other);
    return *this;
  }
  ~many_ref() = default;

  void swap(many_ref& other) noexcept {
    std::swap(_loader, other._loader);
    std::swap(_offset, other._offset);
    std::swap(_limit, other._limit);
    std::swap(_sql, other._sql);
    std::swap(_relation, other._relation);
    std::swap(_key_values, other._key_values);
  }

  // Back to the empty state: no loader, no relation, window 0 / no limit.
  void clear() {
    _loader.reset();
    _offset = 0;
    _limit = -1;
    _sql.clear();
    _relation = nullptr;
    _key_values.clear();
  }

  // Sets the member up for the owner row `owner` is positioned on; the
  // owner's key columns must be in the result (assertion "icol != -1").
  void setup(sqlite_proxy& proxy, const many_ref_info& relation, const sqlite3stmt& owner) {
    clear();
    _loader.reset(proxy.clone());
    _relation = &relation;
    _sql = relation.select + " LIMIT ?,?";
    read_values(owner, relation.owner_keys, _key_values);
  }

  // The rows fetch() returns: from `offset` on, at most `limit` (-1: all).
  void set_window(std::int32_t offset, std::int32_t limit) {
    _offset = offset;
    _limit = limit;
  }

  // Replaces `out` with the owner's target rows in the window. True unless
  // the query failed; an empty member has no rows.
  bool fetch(std::vector<T>& out) const {
    out.clear();
    if (!_loader || _relation == nullptr) return true;
    sqlite3stmt stmt(_loader->handle(), _sql);
    const int next = bind_values(stmt, 1, _key_values);
    stmt.bind_int(next, _offset);
    stmt.bind_int(next + 1, _limit);
    return !is_sqlite_error(read_rows(stmt, *_loader, out));
  }

  const many_ref_info* relation() const { return _relation; }
  // The relation's select with " LIMIT ?,?": owner key values, then offset
  // and row count.
  const std::string& sql() const { return _sql; }
  const std::vector<column_value>& key_values() const { return _key_values; }
  std::int32_t offset() const { return _offset; }
  std::int32_t limit() const { return _limit; }

 private:
  std::unique_ptr<sqlite_proxy> _loader;
  std::int32_t _offset = 0;
  std::int32_t _limit = -1;
  std::string _sql;
  const many_ref_info* _relation = nullptr;
  std::vector<column_value> _key_values;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_MANY_REF_H_
