// orm::table: the description of one table, built from a row type's
// describe (orm/row_visitors.h explains the protocol).
//
// The description is itself a visitor: describe calls it once per member
// and it collects the columns in declaration order (key columns, flag
// kKey, into one list, the others into another; computed columns, flag
// kComputed, are no columns of the table and are left out), the reference
// columns of lazy references, and the to-many relations. From that it
// builds the five texts of the row operations and the DDL:
//
//   select all      SELECT * FROM t
//   select by key   SELECT * FROM t WHERE k1=? AND k2=?
//   insert          INSERT INTO t(c1,c2) VALUES (?,?)   no autoincrement key,
//                                                        nothing trigger-kept
//   update          UPDATE t SET c1=?,c2=? WHERE k=?     only with non-key
//                                                        columns
//   delete          DELETE FROM t WHERE k=?
//   CREATE TABLE, CREATE [UNIQUE ]INDEX t_c_index, CREATE INDEX t_c_nocase_index
//
// A full description (build set) is what every row operation uses: one per
// row type, built on first use by orm::table_of<T>() and kept until exit.
// A shallow one (build clear) only collects the plain columns; it is made
// on the fly to learn the key of a referenced table, so declarations never
// recurse.
//
// A row type names its table with a static member:
//   static constexpr const char* table_name = "genre_sets";
//
// Thread safety: read-only once built; table_of<T>() is safe to call first
// from several threads at once (a function-local static).
#ifndef HARMOVANTA_CORE2_ORM_TABLE_H_
#define HARMOVANTA_CORE2_ORM_TABLE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orm/column.h"
#include "orm/field.h"

namespace orm {

template <typename T>
class lazy_ref;
template <typename T>
class many_ref;

// A to-many relation through a link table, as the owner's description
// keeps it (under the link table's name).
struct many_ref_info {
  // The link table's columns: the owner's key columns, the target's key
  // columns, then the order column when the link table keeps the order.
  std::vector<column> columns;
  int kind = 1;  // 1: through a link table, the only kind there is
  std::size_t owner_key_count = 0;
  // The target rows of one owner in link order; its parameters are the
  // owner's key values.
  std::string select;
  // The owner's key column names, read from an owner row.
  std::vector<std::string> owner_keys;
};

class table {
 public:
  // Describes row type T. A full description (build) also registers
  // references and relations and builds the SQL texts.
  template <typename T>
  static table of(bool build);

  table(table&&) = default;
  table& operator=(table&&) = default;
  ~table();

  // The visitor side, called by describe.
  template <typename M>
  void visit_column(M& /*member*/, const char* name, std::uint32_t flags,
                    const char* default_value = nullptr) {
    add_column(column(name, field<M>::sql_type, flags, default_value));
  }
  template <typename U>
  void visit_reference(lazy_ref<U>& /*member*/, const char* prefix, std::uint32_t flags) {
    if (_build) add_reference_columns(table::of<U>(false), prefix, flags);
  }
  template <typename U>
  void visit_relation(many_ref<U>& /*member*/, int kind, const char* table_name,
                      const char* id_prefix, const char* order_column = nullptr) {
    if (_build) {
      _pending.push_back({kind, table_name, id_prefix, order_column,
                          std::make_unique<table>(table::of<U>(false))});
    }
  }

  const char* name() const { return _name; }
  bool hasPK() const { return !_key_columns.empty(); }
  const std::vector<column>& columns() const { return _columns; }
  const std::vector<column>& key_columns() const { return _key_columns; }
  // Whether a non-key or key column is named `name`, whatever the case.
  bool has_column(const char* name) const;

  // Referenced table name -> this table's columns that refer to it.
  const std::map<std::string, std::vector<column>, std::less<>>& belong_refs() const {
    return _belong_refs;
  }
  // The columns that refer to table `referenced`; asking for a table that is
  // not referenced is a programming error (assertion).
  const std::vector<column>& reference_columns(const char* referenced) const;
  // Link table name -> relation.
  const std::map<std::string, many_ref_info, std::less<>>& many_refs() const { return _many_refs; }
  // The relation kept under `link_table`; a missing one is a programming
  // error (assertion "it != _many_refs.end()").
  const many_ref_info& relation(const char* link_table) const;

  const std::string& select_all_sql() const { return _select_all; }
  const std::string& select_by_key_sql() const { return _select_by_key; }
  const std::string& insert_sql() const { return _insert; }
  const std::string& update_sql() const { return _update; }  // empty: key-only table
  const std::string& delete_sql() const { return _delete; }

  // The CREATE TABLE text, and the CREATE INDEX texts of the non-key
  // columns in column order.
  std::string create_table_sql() const;
  std::vector<std::string> create_index_sqls() const;

  // SQL that the schema builder runs after all tables and indexes exist.
  const std::vector<std::string>& extra_statements() const { return _extra_statements; }
  void add_extra_statement(std::string sql) { _extra_statements.push_back(std::move(sql)); }

  // Appends to `out` one column per key column of `referenced`: named
  // prefix "_" key, typed like the key, with `flags`, referring to
  // "referenced(key)". A referenced table without key is a programming
  // error (assertion "0").
  static void add_reference(const table& referenced, const char* prefix, std::vector<column>& out,
                            std::uint32_t flags);

 private:
  struct pending_relation {
    int kind;
    const char* table_name;
    const char* id_prefix;
    const char* order_column;
    std::unique_ptr<table> target;  // shallow
  };

  table(const char* name, bool build) : _name(name), _build(build) {}

  void add_column(column c);
  void add_reference_columns(const table& referenced, const char* prefix, std::uint32_t flags);
  void build_relation(const pending_relation& r);
  void build_sql();

  std::string _select_all;
  std::string _select_by_key;
  std::string _insert;
  std::string _update;
  std::string _delete;
  const char* _name;
  std::map<std::string, std::vector<column>, std::less<>> _belong_refs;
  std::map<std::string, many_ref_info, std::less<>> _many_refs;
  std::vector<column> _columns;
  std::vector<column> _key_columns;
  bool _build;
  std::vector<std::string> _extra_statements;
  std::vector<pending_relation> _pending;  // relations, built once all columns are known
};

template <typename T>
table table::of(bool build) {
  table t(T::table_name, build);
  T row;
  row.describe(t);
  if (build) {
    for (const pending_relation& r : t._pending) t.build_relation(r);
    t._pending.clear();
    t.build_sql();
  }
  return t;
}

// The full description of row type T, built on first use.
template <typename T>
const table& table_of() {
  static const table description = table::of<T>(true);
  return description;
}

// "CREATE TABLE name (clause, clause, ...)" over `columns` in their order,
// with ", PRIMARY KEY (a, b)" for key columns that are not autoincrement.
std::string create_table_sql(const std::string& name, const std::vector<column>& columns);

// The index of a link table: "CREATE INDEX name_prim_ix ON name (a, b)"
// over the indexed ones of `columns`.
std::string create_link_index_sql(const std::string& name, const std::vector<column>& columns);

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_TABLE_H_
