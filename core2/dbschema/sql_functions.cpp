#include <cstring>

#include "dbschema/db_schema.h"
#include "orm/dbo.h"
#include "utils/murmur_hash.h"
#include "utils/nocase_compare.h"

namespace core2 {

void mhash_sql_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const unsigned char* text = sqlite3_value_text(argv[0]);
  if (text == nullptr) {  // out of memory while converting
    sqlite3_result_error_nomem(context);
    return;
  }
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(murmur_hash2(text, length, 0)));
}

orm::status db_schema::register_functions(orm::dbo& db) {
  sqlite3* handle = db.db().handle();
  if (handle == nullptr) return orm::status(SQLITE_MISUSE, "the connection is not open");
  const int function = sqlite3_create_function(handle, "mhash", 1, SQLITE_UTF8, nullptr,
                                               mhash_sql_function, nullptr, nullptr);
  if (orm::is_sqlite_error(function)) return orm::status::from_connection(handle, function);
  const int collation =
      sqlite3_create_collation(handle, "NOCASE", SQLITE_UTF8, nullptr, nocase_compare);
  return orm::status::from_connection(handle, collation);
}

}  // namespace core2
