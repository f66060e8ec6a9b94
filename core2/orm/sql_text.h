// Helpers that append id conditions to SQL text under construction, for
// the collections' queries that still write their ids (numbers from the
// database, never user text) into the text. New code binds every value
// instead: orm::bound_sql (orm/bound_sql.h), whose append_list is the
// bound form of append_sql_uint_list.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_ORM_SQL_TEXT_H_
#define HARMOVANTA_CORE2_ORM_SQL_TEXT_H_

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orm {

// Appends "(v1, v2, ...)" for a range of integer ids (unsigned 32-bit row
// ids, or 64-bit ids), each printed in decimal; an empty range appends
// "()". Used after " WHERE song_id IN " and the like.
template <typename Range>
std::string& append_sql_uint_list(std::string& sql, const Range& ids) {
  sql += '(';
  bool first = true;
  for (const auto id : ids) {
    if (!first) sql += ", ";
    first = false;
    char number[24];
    std::snprintf(number, sizeof number, "%" PRId64, static_cast<std::int64_t>(id));
    sql += number;
  }
  sql += ')';
  return sql;
}

// Appends `column` " = " `value` and one blank, so that a keyword can follow
// directly: "song_id = 42 ".
std::string& append_sql_equals(std::string& sql, const char* column, std::int64_t value);

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_SQL_TEXT_H_
