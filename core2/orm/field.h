// orm::field<M>: how a row member of type M maps to SQL.
//
//   member type                         SQL type   bound as             read as
//   std::int64_t                        "INTEGER"  64-bit integer       64-bit value
//   std::int32_t, enumerations          "INTEGER"  sign-extended        low 32 bits
//   std::uint32_t                       "INTEGER"  zero-extended        low 32 bits
//   double                              "REAL"     double               double
//   std::string                         "TEXT"     text                 text
//
// A NULL column reads as 0, 0.0 or the empty text. That an empty text is
// written as NULL is the value binder's rule (orm/row_visitors.h), not the
// field's: a key text is bound as it is.
//
// Thread safety: stateless.
#ifndef HARMOVANTA_CORE2_ORM_FIELD_H_
#define HARMOVANTA_CORE2_ORM_FIELD_H_

#include <cstdint>
#include <string>
#include <type_traits>

#include "orm/sqlite3stmt.h"

namespace orm {

template <typename M, typename Enable = void>
struct field;  // a member type the row layer does not know fails here

template <>
struct field<std::int64_t> {
  static constexpr const char* sql_type = "INTEGER";
  static void bind(sqlite3stmt& s, int i, std::int64_t v) { s.bind_int64(i, v); }
  static void read(const sqlite3stmt& s, int i, std::int64_t& v) { s.read_int64(i, v); }
};

template <>
struct field<std::int32_t> {
  static constexpr const char* sql_type = "INTEGER";
  static void bind(sqlite3stmt& s, int i, std::int32_t v) { s.bind_int(i, v); }
  static void read(const sqlite3stmt& s, int i, std::int32_t& v) { s.read_int(i, v); }
};

template <>
struct field<std::uint32_t> {
  static constexpr const char* sql_type = "INTEGER";
  static void bind(sqlite3stmt& s, int i, std::uint32_t v) { s.bind_uint(i, v); }
  static void read(const sqlite3stmt& s, int i, std::uint32_t& v) { s.read_uint(i, v); }
};

template <>
struct field<double> {
  static constexpr const char* sql_type = "REAL";
  static void bind(sqlite3stmt& s, int i, double v) { s.bind_double(i, v); }
  static void read(const sqlite3stmt& s, int i, double& v) { s.read_double(i, v); }
};

template <>
struct field<std::string> {
  static constexpr const char* sql_type = "TEXT";
  static void bind(sqlite3stmt& s, int i, const std::string& v) { s.bind_string(i, v); }
  static void read(const sqlite3stmt& s, int i, std::string& v) { s.get_string(i, v); }
};

// Enumerations are stored as signed 32-bit integers.
template <typename E>
struct field<E, std::enable_if_t<std::is_enum<E>::value>> {
  static constexpr const char* sql_type = "INTEGER";
  static void bind(sqlite3stmt& s, int i, E v) { s.bind_int(i, static_cast<std::int32_t>(v)); }
  static void read(const sqlite3stmt& s, int i, E& v) {
    std::int32_t n = 0;
    s.read_int(i, n);
    v = static_cast<E>(n);
  }
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_FIELD_H_
