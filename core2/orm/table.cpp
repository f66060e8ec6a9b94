/*
 * Writes the SQL of one described table and moves column values between rows and statements. While
 * describe runs, add_column() sorts the columns into a key list and a list of the others. Only
 * then can build_relation() and build_sql() turn them into text, since both read the finished
 * lists. The ? marks in the texts follow the order of those lists, so values must be bound in the
 * same order.
 */
#include "orm/table.h"

#include <cstring>

#include "orm/sqlite3stmt.h"
#include "utils/assertion.h"
#include "utils/nocase_compare.h"

namespace orm {
namespace {

const char* action_name(std::uint32_t action) {
  switch (action) {
    case kOnDeleteSetNull:
    case kOnUpdateSetNull:
      return "SET NULL";
    case kOnDeleteRestrict:
    case kOnUpdateRestrict:
      return "RESTRICT";
    case kOnDeleteCascade:
    case kOnUpdateCascade:
      return "CASCADE";
  }
  HV_ASSERT(0);  // more than one action bit in one mask
}

bool same_name(const std::string& a, const char* b) {
  return core2::nocase_compare(nullptr, static_cast<int>(a.size()), a.data(),
                               static_cast<int>(std::strlen(b)), b) == 0;
}

bool has_column_named(const std::vector<column>& columns, const char* name) {
  for (const column& c : columns) {
    if (same_name(c.name, name)) return true;
  }
  return false;
}

// "a, b, c"
std::string joined_names(const std::vector<column>& columns) {
  std::string out;
  for (const column& c : columns) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

}  // namespace

std::string column_clause(const column& c) {
  std::string out = c.name + " " + c.sql_type;
  if (c.is_autoincrement_key()) out += " PRIMARY KEY AUTOINCREMENT";
  if (c.flags & kNotNull) out += " NOT NULL";
  if (c.flags & kUnique) out += " UNIQUE";
  if (!c.reference.empty()) {
    out += " REFERENCES " + c.reference;
    if (c.flags & kOnDeleteMask) {
      out += " ON DELETE ";
      out += action_name(c.flags & kOnDeleteMask);
    }
    if (c.flags & kOnUpdateMask) {
      out += " ON UPDATE ";
      out += action_name(c.flags & kOnUpdateMask);
    }
  }
  if (!c.default_value.empty()) out += " DEFAULT " + c.default_value;
  if (c.flags & kCollateNocase) out += " COLLATE NOCASE ";
  return out;
}

std::string key_clause(const std::vector<column>& columns) {
  if (columns.empty()) HV_ASSERT(0);  // a key clause needs a key
  std::string out;
  for (const column& c : columns) {
    if (!out.empty()) out += " AND ";
    out += c.name + "=?";
  }
  return out;
}

void read_values(const sqlite3stmt& stmt, const std::vector<std::string>& names,
                 std::vector<column_value>& out) {
  out.clear();
  for (const std::string& name : names) {
    // Columns are found by name, so the query may return them in any order, but it must return
    // each one asked for.
    const int icol = stmt.column_index(name.c_str());
    HV_ASSERT(icol != -1);
    column_value v;
    v.type = stmt.column_type(icol);
    switch (v.type) {
      case SQLITE_INTEGER:
        v.integer = stmt.column_int64(icol);
        break;
      case SQLITE_TEXT:
        stmt.get_string(icol, v.text);
        break;
      case SQLITE_NULL:
        break;
      default:
        HV_ASSERT(0);
    }
    out.push_back(std::move(v));
  }
}

// Returns the index after the last one bound: two values from first = 1 fill parameters 1 and 2
// and give 3, where the caller can go on binding.
int bind_values(sqlite3stmt& stmt, int first, const std::vector<column_value>& values) {
  for (const column_value& v : values) {
    switch (v.type) {
      case SQLITE_INTEGER:
        stmt.bind_int64(first, v.integer);
        break;
      case SQLITE_TEXT:
        stmt.bind_string(first, v.text);
        break;
      default:
        stmt.bind_null(first);
        break;
    }
    ++first;
  }
  return first;
}

std::string create_table_sql(const std::string& name, const std::vector<column>& columns) {
  std::string out = "CREATE TABLE " + name + " (";
  std::vector<column> plain_keys;
  for (const column& c : columns) {
    // The first column is told by its address, which needs the loop variable to be a reference; a
    // copy would put a comma before every column.
    if (&c != &columns.front()) out += ", ";
    out += column_clause(c);
    if (c.is_key() && !c.is_autoincrement_key()) plain_keys.push_back(c);
  }
  // A table may have one PRIMARY KEY, and an autoincrement column already states it in its own
  // clause, so only the other keys are joined here.
  if (!plain_keys.empty()) out += ", PRIMARY KEY (" + joined_names(plain_keys) + ")";
  out += ")";
  return out;
}

// All indexed columns share one index, in list order. build_relation() puts the owner's key first,
// so the index can serve the relation's WHERE on that key.
std::string create_link_index_sql(const std::string& name, const std::vector<column>& columns) {
  std::vector<column> indexed;
  for (const column& c : columns) {
    if (c.flags & kIndexed) indexed.push_back(c);
  }
  return "CREATE INDEX " + name + "_prim_ix ON " + name + " (" + joined_names(indexed) + ")";
}

table::~table() = default;

void table::add_column(column c) {
  // A computed column exists only in the results of the queries that
  // select it; the table itself has no such column.
  if (c.flags & kComputed) return;
  (c.is_key() ? _key_columns : _columns).push_back(std::move(c));
}

void table::add_reference(const table& referenced, const char* prefix, std::vector<column>& out,
                          std::uint32_t flags) {
  if (!referenced.hasPK()) HV_ASSERT(0);  // a reference needs the target's key
  for (const column& key : referenced.key_columns()) {
    // For the prefix song and a table genres with key genre_id, this makes the column
    // song_genre_id, which refers to genres(genre_id).
    const std::string target = std::string(referenced.name()) + "(" + key.name + ")";
    out.emplace_back(std::string(prefix) + "_" + key.name, key.sql_type, flags, nullptr,
                     target.c_str());
  }
}

void table::add_reference_columns(const table& referenced, const char* prefix,
                                  std::uint32_t flags) {
  std::vector<column> columns;
  // Zero flags stand for kDefaultReference; other flags gain kIndexed, which create_index_sqls()
  // looks for.
  add_reference(referenced, prefix, columns, flags == 0 ? kDefaultReference : flags | kIndexed);
  for (const column& c : columns) add_column(c);
  _belong_refs[referenced.name()] = std::move(columns);
}

bool table::has_column(const char* name) const {
  return has_column_named(_columns, name) || has_column_named(_key_columns, name);
}

const std::vector<column>& table::reference_columns(const char* referenced) const {
  auto it = _belong_refs.find(referenced);
  HV_ASSERT(it != _belong_refs.end());
  return it->second;
}

const many_ref_info& table::relation(const char* link_table) const {
  auto it = _many_refs.find(link_table);
  HV_ASSERT(it != _many_refs.end());
  return it->second;
}

// Example: owner playlists (key playlist_id), target songs (key song_id), link table
// playlist_songs, prefix link. The link columns become link_playlist_id and link_song_id, and the
// text is SELECT songs.*, playlist_songs._ROWID_ AS _ROWID_ FROM playlist_songs INNER JOIN songs
// ON playlist_songs.link_song_id=songs.song_id WHERE link_playlist_id=?
void table::build_relation(const pending_relation& r) {
  const table& ts = *r.target;
  HV_ASSERT(hasPK() && ts.hasPK());
  const char* const id_prefix = r.id_prefix;
  const char* const table_name = r.table_name;
  HV_ASSERT(id_prefix && table_name);

  constexpr std::uint32_t kLinkFlags = kOnDeleteCascade | kOnUpdateCascade | kIndexed;
  many_ref_info info;
  info.kind = r.kind;
  add_reference(*this, id_prefix, info.columns, kLinkFlags);
  // Must be taken between the two calls: it marks where the owner's columns end and the target's
  // begin, and both the join and the WHERE below count from it.
  info.owner_key_count = info.columns.size();
  add_reference(ts, id_prefix, info.columns, kLinkFlags);
  for (const column& key : _key_columns) info.owner_keys.push_back(key.name);

  const std::string link = table_name;
  const std::string target = ts.name();
  std::string& sql = info.select;
  // The link row's own _ROWID_ tells apart two links to the same target row.
  sql = "SELECT " + target + ".*, " + link + "._ROWID_ AS _ROWID_ FROM " + link + " INNER JOIN " +
        target + " ON ";
  for (std::size_t i = 0; i < ts.key_columns().size(); ++i) {
    if (i > 0) sql += " AND ";
    sql += link + "." + info.columns[info.owner_key_count + i].name + "=" + target + "." +
           ts.key_columns()[i].name;
  }
  sql += " WHERE ";
  sql += key_clause(
      std::vector<column>(info.columns.begin(), info.columns.begin() + info.owner_key_count));
  if (r.order_column != nullptr) {
    std::string order_term = r.order_column;
    // When neither table has the order column, the link table gets it, for example link_position
    // for position with the prefix link. It is appended last, so the key columns keep their
    // places.
    if (!has_column(r.order_column) && !ts.has_column(r.order_column)) {
      info.columns.emplace_back(std::string(id_prefix) + "_" + r.order_column,
                                field<std::int64_t>::sql_type, kIndexed);
      order_term = info.columns.back().name;
    }
    sql += " ORDER BY " + order_term;
  }
  _many_refs[link] = std::move(info);
}

void table::build_sql() {
  const std::string t = _name;
  _select_all = "SELECT * FROM " + t;
  _select_by_key = _select_all;
  if (hasPK()) _select_by_key += " WHERE " + key_clause(_key_columns);

  std::string names;
  std::size_t count = 0;
  // Key columns come before the others; names and count grow together, so that the ? marks match
  // the names.
  for (const std::vector<column>* list : {&_key_columns, &_columns}) {
    for (const column& c : *list) {
      if (!is_written(c.flags, write_mode::insert)) continue;
      names += c.name + ",";
      ++count;
    }
  }
  if (!names.empty()) names.pop_back();
  _insert = "INSERT INTO " + t + "(" + names + ") VALUES (";
  // Starts at 1 because the last ? comes with the closing bracket: three columns give ?,?, here
  // and then ?).
  for (std::size_t i = 1; i < count; ++i) _insert += "?,";
  _insert += "?)";

  if (!_columns.empty()) {
    _update = "UPDATE " + t + " SET ";
    for (const column& c : _columns) {
      if (is_written(c.flags, write_mode::update)) _update += c.name + "=?,";
    }
    _update.pop_back();
    // The key values are bound after the SET values. key_clause() asserts a key, so a table with
    // non-key columns needs one.
    _update += " WHERE " + key_clause(_key_columns);
  }

  if (hasPK()) _delete = "DELETE FROM " + t + " WHERE " + key_clause(_key_columns);
}

std::string table::create_table_sql() const {
  std::vector<column> all = _key_columns;
  all.insert(all.end(), _columns.begin(), _columns.end());
  // Without orm:: the name would find this member function instead of the free one.
  return orm::create_table_sql(_name, all);
}

std::vector<std::string> table::create_index_sqls() const {
  const std::string t = _name;
  std::vector<std::string> out;
  for (const column& c : _columns) {
    if (c.flags & kIndexed) {
      out.push_back(std::string("CREATE ") + ((c.flags & kUnique) ? "UNIQUE " : "") + "INDEX " + t +
                    "_" + c.name + "_index ON " + t + "(" + c.name + ")");
    }
    // Independent of kIndexed: a column with both flags gets two indexes, told apart by their
    // names.
    if (c.flags & kNocaseIndex) {
      out.push_back("CREATE INDEX " + t + "_" + c.name + "_nocase_index ON " + t + "(" + c.name +
                    " COLLATE NOCASE)");
    }
  }
  return out;
}

}  // namespace orm
