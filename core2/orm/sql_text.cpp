#include "orm/sql_text.h"

namespace orm {

std::string& append_sql_equals(std::string& sql, const char* column, std::int64_t value) {
  char number[24];
  std::snprintf(number, sizeof number, "%" PRId64 " ", value);
  sql += column;
  sql += " = ";
  sql += number;
  return sql;
}

std::string& append_sql_limit(std::string& sql, int offset, int count) {
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d,%d ", offset, count);
  sql += "LIMIT ";
  sql += numbers;
  return sql;
}

}  // namespace orm
