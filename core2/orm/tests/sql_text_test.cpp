/*
 * Runs the SQL text helpers over a table of cases: each starts from a prefix, appends fragments
 * and compares the whole string, spaces included.
 */
#include "orm/sql_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace orm {
namespace {

using ids = std::vector<std::uint32_t>;

struct TextCase {
  const char* prefix;
  std::function<void(std::string&)> append;
  const char* expected;
};

TEST(SqlTextTest, AppendsFragments) {
  // The smallest 64-bit value has no positive counterpart, so formatting it by negation would
  // overflow.
  const std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
  const TextCase cases[] = {
      {"WHERE song_id IN ",
       [](std::string& s) {
         // Above 2147483647, so it must be printed as unsigned.
         append_sql_uint_list(s, ids{3, 4000000000u});
       },
       "WHERE song_id IN (3, 4000000000)"},
      {"WHERE song_id IN ", [](std::string& s) { append_sql_uint_list(s, ids{7}); },
       "WHERE song_id IN (7)"},
      {"WHERE song_id IN ", [](std::string& s) { append_sql_uint_list(s, ids{}); },
       "WHERE song_id IN ()"},
      {"WHERE ", [](std::string& s) { append_sql_equals(s, "song_id", 42).append("AND"); },
       "WHERE song_id = 42 AND"},
      {"WHERE ", [min64](std::string& s) { append_sql_equals(s, "song_id", min64); },
       "WHERE song_id = -9223372036854775808 "},
      {"ORDER BY song_id ", [](std::string& s) { append_sql_limit(s, 100, 50); },
       "ORDER BY song_id LIMIT 100,50 "},
  };
  // The helpers append: the prefix has to survive, and the space they leave after equals and limit
  // lets "AND" follow directly.
  for (const TextCase& c : cases) {
    std::string sql = c.prefix;
    c.append(sql);
    EXPECT_EQ(sql, c.expected);
  }
}

}  // namespace
}  // namespace orm
