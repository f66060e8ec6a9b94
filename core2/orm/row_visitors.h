// How a row record becomes a statement, and a result row becomes a record.
//
// Every table has a plain record type with one member per column. The type
// names its columns exactly once, in a member function template describe;
// everything the row layer does with a record is one walk of describe with a
// visitor of its own:
//
//   struct genre {
//     static constexpr const char* table_name = "genres";
//
//     std::int64_t genre_id = 0;
//     std::string genre_name;
//     std::int32_t genre_song_count = 0;
//
//     template <typename V>
//     void describe(V& v) {
//       v.visit_column(genre_id, "genre_id", orm::kAutoKey);
//       v.visit_column(genre_name, "genre_name", orm::kNotNull | orm::kUnique);
//       v.visit_column(genre_song_count, "genre_song_count", orm::kTriggerMaintained, "0");
//     }
//   };
//
//   struct song {
//     static constexpr const char* table_name = "songs";
//     std::int64_t song_id = 0;
//     std::string song_title;
//     orm::lazy_ref<genre> main_genre;  // a column "song_genre_id"
//
//     template <typename V>
//     void describe(V& v) {
//       v.visit_column(song_id, "song_id", orm::kAutoKey);
//       v.visit_column(song_title, "song_title", 0);
//       v.visit_reference(main_genre, "song", 0);
//     }
//   };
//
// describe calls the visitor in three shapes, in declaration order:
//   visit_column(member, name, flags[, default text])   a plain column
//   visit_reference(lazy_ref, prefix, flags)            a column per key
//       column of the referenced table, named prefix "_" key name
//   visit_relation(many_ref, kind, link table, id prefix[, order column])
//       a to-many relation through a link table (orm/many_ref.h)
// Key members come first, so that parameter order and INSERT column order
// agree. Column names are string literals: readers remember them by address.
//
// What the song above becomes:
//   orm::table_of<song>()      INSERT INTO songs(song_title,song_genre_id) VALUES (?,?)
//                              (the autoincrement key is SQLite's), UPDATE, DELETE,
//                              "CREATE TABLE songs (song_id INTEGER PRIMARY KEY
//                              AUTOINCREMENT, song_title TEXT, song_genre_id INTEGER
//                              REFERENCES genres(genre_id) ON DELETE SET NULL ON UPDATE
//                              CASCADE)" and the index on song_genre_id;
//   db.insert(s)               the value binder walks describe: song_id is skipped,
//                              song_title binds ?1, main_genre binds ?2 with the
//                              genre's key (NULL when the reference is null); after
//                              the step the key setter stores the new id in song_id;
//   db.select_list(sql, songs) the row reader walks describe: each member takes the
//                              result column of its name; main_genre becomes key only
//                              from song_genre_id, or loaded when sql joined genres.
//
// The visitors:
//   orm::table        (orm/table.h)  collects columns, builds SQL and DDL;
//   value_binder      binds the values an INSERT or UPDATE writes;
//   key_binder        binds the key members (WHERE clauses);
//   key_setter        stores a new row id into the key;
//   row_reader<T>     fills the members from the current result row by
//                     column name; sets up lazy references and to-many
//                     members.
// orm::_row_modifier (orm/row_modifier.h) drives the binders; orm::dbo
// (orm/dbo.h) drives the reader: db.insert_all(rows), db.select_list(sql,
// rows). Text is written as NULL when empty and NULL reads as ""; integers
// are never written as NULL and NULL reads as 0.
//
// Thread safety: visitors live for one walk on one thread.
#ifndef HARMOVANTA_CORE2_ORM_ROW_VISITORS_H_
#define HARMOVANTA_CORE2_ORM_ROW_VISITORS_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orm/column.h"
#include "orm/field.h"
#include "orm/sqlite3stmt.h"
#include "orm/sqlite_proxy.h"
#include "orm/table.h"

namespace orm {

// Base of the visitors that have nothing to do with reference or relation
// members.
struct plain_column_visitor {
  template <typename U>
  void visit_reference(lazy_ref<U>&, const char*, std::uint32_t) {}
  template <typename U>
  void visit_relation(many_ref<U>&, int, const char*, const char*, const char* = nullptr) {}
};

// Binds the key members (flag kKey) at *counter, *counter + 1, ... A key
// text is bound as it is, even when empty. A reference that is part of the
// key (a table keyed by the rows it links) binds the referenced row's key;
// other references and relations bind nothing.
class key_binder : public plain_column_visitor {
 public:
  key_binder(sqlite3stmt& stmt, int* counter) : _stmt(stmt), _counter(counter) {}

  template <typename M>
  void visit_column(M& member, const char*, std::uint32_t flags, const char* = nullptr) {
    if (flags & kKey) field<M>::bind(_stmt, (*_counter)++, member);
  }

  template <typename U>
  void visit_reference(lazy_ref<U>& ref, const char*, std::uint32_t flags) {
    if (flags & kKey) bind_reference(ref);
  }

  // The referenced row's key, or one NULL for a null reference; a key-only
  // reference is not loaded for it.
  template <typename U>
  void bind_reference(lazy_ref<U>& ref) {
    if (ref.is_null()) {
      _stmt.bind_null((*_counter)++);
    } else {
      ref.peek()->describe(*this);
    }
  }

 private:
  sqlite3stmt& _stmt;
  int* _counter;
};

// Stores a new row id into every integer key member (flag kKey or
// kAutoIncrement), cut to the member's width.
class key_setter : public plain_column_visitor {
 public:
  explicit key_setter(std::int64_t rowid) : _rowid(rowid) {}

  template <typename M>
  void visit_column(M& member, const char*, std::uint32_t flags, const char* = nullptr) {
    if constexpr (std::is_integral<M>::value) {
      if (flags & (kKey | kAutoIncrement)) member = static_cast<M>(_rowid);
    }
  }

 private:
  std::int64_t _rowid;
};

// Binds the values that an INSERT or UPDATE text writes, in the text's
// parameter order, from *counter on. Columns the text leaves out
// (is_written) are skipped; an empty text is bound NULL (as '' with
// kEmptyText); a column stamped
// for this mode first receives the current time, taken once per record
// (*now is 0 until then) so all stamped members of a record agree. A
// reference binds the referenced row's key, or one NULL when it is null.
class value_binder {
 public:
  value_binder(sqlite3stmt& stmt, int* counter, write_mode mode, std::int64_t* now)
      : _stmt(stmt), _counter(counter), _mode(mode), _now(now) {}

  template <typename M>
  void visit_column(M& member, const char*, std::uint32_t flags, const char* = nullptr) {
    if (!is_written(flags, _mode)) return;
    if constexpr (std::is_arithmetic<M>::value) {
      const std::uint32_t stamp = _mode == write_mode::insert ? kStampOnInsert : kStampOnUpdate;
      if (flags & stamp) {
        if (*_now == 0) *_now = static_cast<std::int64_t>(std::time(nullptr));
        member = static_cast<M>(*_now);
      }
    }
    if constexpr (std::is_same<M, std::string>::value) {
      if (member.empty() && (flags & kEmptyText) == 0) {
        _stmt.bind_null((*_counter)++);
        return;
      }
    }
    field<M>::bind(_stmt, (*_counter)++, member);
  }

  template <typename U>
  void visit_reference(lazy_ref<U>& ref, const char*, std::uint32_t flags) {
    if (is_written(flags, _mode)) key_binder(_stmt, _counter).bind_reference(ref);
  }

  template <typename U>
  void visit_relation(many_ref<U>&, int, const char*, const char*, const char* = nullptr) {}

 private:
  sqlite3stmt& _stmt;
  int* _counter;
  write_mode _mode;
  std::int64_t* _now;
};

// Result column indexes by name, remembered for one statement: a reader
// asks for the same names in the same order on every row, so each lookup
// is checked against what was asked at that position on the previous row
// (by the name's address) and the by-name search runs only when it
// differs.
class column_cache {
 public:
  void rewind() { _next = 0; }

  int find(const sqlite3stmt& stmt, const char* name) {
    if (_next < _slots.size() && _slots[_next].first == name) return _slots[_next++].second;
    const int index = stmt.column_index(name);
    if (_next < _slots.size()) {
      _slots[_next] = {name, index};
    } else {
      _slots.emplace_back(name, index);
    }
    ++_next;
    return index;
  }

 private:
  std::vector<std::pair<const char*, int>> _slots;
  std::size_t _next = 0;
};

// Reads the statement's current row into a record of type T. A column
// missing from the result leaves its member untouched. A reference member
// becomes:
//   loaded    when the result joined the referenced table (its first key
//             column is present and not NULL): the whole row is read;
//   key only  when the result carries the reference column(s): the key is
//             read and the row loads on first get();
//   null      otherwise.
// A to-many member is set up with the owner's key values (orm/many_ref.h).
// New to-many members clone `proxy` as their loader; the references a
// reader sets, on every row it reads, share one clone. No statement runs
// while reading.
template <typename T>
class row_reader {
 public:
  row_reader(const sqlite3stmt& stmt, sqlite_proxy& proxy, column_cache* cache = nullptr,
             std::shared_ptr<sqlite_proxy>* loader = nullptr)
      : _stmt(stmt), _proxy(proxy), _cache(cache), _loader(loader != nullptr ? loader : &_own) {}

  void read(T& row) {
    if (_cache != nullptr) _cache->rewind();
    row.describe(*this);
  }

  template <typename M>
  void visit_column(M& member, const char* name, std::uint32_t, const char* = nullptr) {
    const int index = find(name);
    if (index >= 0) field<M>::read(_stmt, index, member);
  }

  template <typename U>
  void visit_reference(lazy_ref<U>& ref, const char*, std::uint32_t) {
    // Looked up once per pair of tables, not once per row.
    static const std::vector<column>& ref_columns = table_of<T>().reference_columns(U::table_name);
    static const char* const joined_key_name = table_of<U>().key_columns().front().name.c_str();
    static const bool integer_key =
        ref_columns.size() == 1 && std::string(ref_columns.front().sql_type) == "INTEGER";
    const int joined_key = find(joined_key_name);
    std::unique_ptr<U> target;
    bool loaded = false;
    if (joined_key >= 0 && _stmt.column_type(joined_key) != SQLITE_NULL) {
      target = std::make_unique<U>();
      row_reader<U> joined(_stmt, _proxy, _cache, _loader);
      target->describe(joined);
      loaded = true;
    } else if (integer_key) {
      // One integer key: one column read, and no record until one is asked
      // for.
      const int index = find(ref_columns.front().name.c_str());
      const std::int64_t key = index >= 0 ? _stmt.column_int64(index) : 0;
      if (index < 0 || (key == 0 && _stmt.column_type(index) == SQLITE_NULL)) {
        ref.reset();
        return;
      }
      if (!*_loader) _loader->reset(_proxy.clone());
      ref.set_key(*_loader, key);
      return;
    } else {
      target = std::make_unique<U>();
      std::size_t count = 0;
      reference_key_reader keys(*this, ref_columns, &count);
      target->describe(keys);
      if (count != ref_columns.size()) target.reset();
    }
    if (!target) {
      ref.reset();
      return;
    }
    if (!*_loader) _loader->reset(_proxy.clone());
    ref.set(*_loader, std::move(target), loaded);
  }

  template <typename U>
  void visit_relation(many_ref<U>& member, int, const char* table_name, const char*,
                      const char* = nullptr) {
    member.setup(_proxy, table_of<T>().relation(table_name), _stmt);
  }

  int find(const char* name) {
    return _cache != nullptr ? _cache->find(_stmt, name) : _stmt.column_index(name);
  }

 private:
  // Reads the key members of a referenced row from the owner's reference
  // columns, the n-th key member from the n-th column found so far.
  class reference_key_reader : public plain_column_visitor {
   public:
    reference_key_reader(row_reader& owner, const std::vector<column>& columns, std::size_t* count)
        : _owner(owner), _columns(columns), _count(count) {}

    template <typename M>
    void visit_column(M& member, const char*, std::uint32_t flags, const char* = nullptr) {
      if (!(flags & kKey) || *_count >= _columns.size()) return;
      const int index = _owner.find(_columns[*_count].name.c_str());
      if (index < 0 || _owner._stmt.column_type(index) == SQLITE_NULL) return;
      field<M>::read(_owner._stmt, index, member);
      ++*_count;
    }

   private:
    row_reader& _owner;
    const std::vector<column>& _columns;
    std::size_t* _count;
  };

  const sqlite3stmt& _stmt;
  sqlite_proxy& _proxy;
  column_cache* _cache;
  std::shared_ptr<sqlite_proxy> _own;      // the loader, unless one was given
  std::shared_ptr<sqlite_proxy>* _loader;  // made on the first reference set
};

// Steps `stmt` to its end and appends every row to `rows` as a
// default-constructed T filled by a row reader over `proxy`. Returns the
// statement's last code: SQLITE_DONE, or the error that ended the loop.
template <typename T>
int read_rows(sqlite3stmt& stmt, sqlite_proxy& proxy, std::vector<T>& rows) {
  column_cache cache;
  row_reader<T> reader(stmt, proxy, &cache);
  int code;
  while ((code = stmt.step()) == SQLITE_ROW) {
    rows.emplace_back();
    reader.read(rows.back());
  }
  return code;
}

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_ROW_VISITORS_H_
