// core2::sql_number: the number a decimal literal of SQL text writes, at
// compile time. The library's codes are written into statement texts as
// adjacent string literals ("... = " HV_SQL_OBJECT_SONG " AND ..."); each
// such literal is checked against its C++ constant with a static_assert:
//
//   #define HV_SQL_OBJECT_SONG "3"
//   static_assert(sql_number(HV_SQL_OBJECT_SONG) == object_song, "song kind");
//
// Thread safety: a pure function.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_SQL_NUMBER_H_
#define HARMOVANTA_CORE2_DBSCHEMA_SQL_NUMBER_H_

namespace core2 {

// The value of `text`, digits with an optional leading '-'.
constexpr int sql_number(const char* text) {
  const bool negative = *text == '-';
  if (negative) ++text;
  int value = 0;
  for (; *text != '\0'; ++text) value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_SQL_NUMBER_H_
