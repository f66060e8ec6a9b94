/*
 * Formats the number in a local buffer, then appends to the caller's string.
 */
#include "orm/sql_text.h"

namespace orm {

std::string& append_sql_equals(std::string& sql, const char* column, std::int64_t value) {
  // The longest value, -9223372036854775808, needs 20 characters plus blank and terminator, 22 in
  // all.
  char number[24];
  std::snprintf(number, sizeof number, "%" PRId64 " ", value);
  sql += column;
  sql += " = ";
  sql += number;
  return sql;
}

}  // namespace orm
