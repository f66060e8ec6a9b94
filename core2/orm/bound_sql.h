// orm::bound_sql: an SQL text with the values of its parameters, so that a
// value reaches SQLite bound to a parameter, never pasted into the text.
// The query functions of orm::dbo and dbo::run take one; a plain text
// converts to a bound_sql without values, so a query without parameters
// reads as before:
//
//   db.select_first_int64({"SELECT COUNT(*) FROM songs WHERE song_sp_id = ?", {sp_id}}, n);
//
//   orm::bound_sql q("SELECT song_id FROM songs WHERE song_id IN ");
//   q.append_list(ids);  // "(?, ?, ?)", with the ids as the values
//   db.select_int64s(q, found);
//
// The values bind in order to the parameters 1, 2, ... (an "?NNN" in the
// text is parameter NNN); their number must equal the statement's
// parameter count, or the statement fails without running. An
// orm::sql_value is NULL, a 64-bit integer (any integer type converts), a
// double or a text.
//
// Thread safety: values; copies may go to any thread.
#ifndef HARMOVANTA_CORE2_ORM_BOUND_SQL_H_
#define HARMOVANTA_CORE2_ORM_BOUND_SQL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orm {

class sql_value {
 public:
  // Implicit on purpose: values are written as they are, {id, name}.
  sql_value(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <typename I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
  sql_value(I value) : _value(static_cast<std::int64_t>(value)) {}  // NOLINT
  sql_value(double value) : _value(value) {}                        // NOLINT
  sql_value(std::string text) : _value(std::move(text)) {}          // NOLINT
  // A null pointer is NULL.
  sql_value(const char* text) {  // NOLINT
    if (text != nullptr) _value = std::string(text);
  }

  // NULL, std::int64_t, double or std::string.
  const std::variant<std::monostate, std::int64_t, double, std::string>& get() const {
    return _value;
  }

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> _value;
};

struct bound_sql {
  // Implicit on purpose: a text without parameters is a bound_sql too.
  bound_sql(const char* sql) : text(sql) {}             // NOLINT(google-explicit-constructor)
  bound_sql(std::string sql) : text(std::move(sql)) {}  // NOLINT(google-explicit-constructor)
  bound_sql(std::string sql, std::vector<sql_value> bound)
      : text(std::move(sql)), values(std::move(bound)) {}

  // Appends "(?, ?, ...)" with one parameter per item of `items`, and the
  // items as their values; an empty range appends "()". Used after
  // " WHERE song_id IN " and the like, in a text whose other parameters
  // are plain "?" too.
  template <typename Range>
  bound_sql& append_list(const Range& items) {
    text += '(';
    bool first = true;
    for (const auto& item : items) {
      text += first ? "?" : ", ?";
      first = false;
      values.emplace_back(item);
    }
    text += ')';
    return *this;
  }

  std::string text;
  std::vector<sql_value> values;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_BOUND_SQL_H_
