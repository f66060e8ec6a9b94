#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "dbschema/db_schema.h"
#include "orm/dbo.h"
#include "utils/murmur_hash.h"
#include "utils/nocase_compare.h"
#include "utils/unicode_normal_form.h"

namespace core2 {

namespace {

// The text of a function's one argument; null (with the result set: NULL
// for a NULL argument, out of memory) when there is none to work on.
const unsigned char* text_argument(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return nullptr;
  }
  const unsigned char* text = sqlite3_value_text(argv[0]);
  if (text == nullptr) sqlite3_result_error_nomem(context);  // while converting
  return text;
}

}  // namespace

void mhash_sql_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const unsigned char* text = text_argument(context, argc, argv);
  if (text == nullptr) return;
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(murmur_hash2(text, length, 0)));
}

namespace {

// "nfc"(text) and "nfd"(text): the text in normal form C or D; NULL for
// NULL. What is not text is taken as its text.
template <std::string (*form)(std::string_view)>
void normal_form_sql_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const unsigned char* text = text_argument(context, argc, argv);
  if (text == nullptr) return;
  const std::string_view value(reinterpret_cast<const char*>(text),
                               static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  const std::string normal = form(value);
  if (normal == value) {
    sqlite3_result_value(context, argv[0]);
    return;
  }
  sqlite3_result_text(context, normal.data(), static_cast<int>(normal.size()), SQLITE_TRANSIENT);
}

}  // namespace

orm::status db_schema::register_functions(orm::dbo& db) {
  sqlite3* handle = db.db().handle();
  if (handle == nullptr) return orm::status(SQLITE_MISUSE, "the connection is not open");
  const int function = sqlite3_create_function(handle, "mhash", 1, SQLITE_UTF8, nullptr,
                                               mhash_sql_function, nullptr, nullptr);
  if (orm::is_sqlite_error(function)) return orm::status::from_connection(handle, function);
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (const auto& [name, call] : {std::make_pair("nfc", &normal_form_sql_function<&utf8_nfc>),
                                   std::make_pair("nfd", &normal_form_sql_function<&utf8_nfd>)}) {
    const int added =
        sqlite3_create_function(handle, name, 1, pure, nullptr, call, nullptr, nullptr);
    if (orm::is_sqlite_error(added)) return orm::status::from_connection(handle, added);
  }
  const int collation =
      sqlite3_create_collation(handle, "NOCASE", SQLITE_UTF8, nullptr, nocase_compare);
  return orm::status::from_connection(handle, collation);
}

}  // namespace core2
