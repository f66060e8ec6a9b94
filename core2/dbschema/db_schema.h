// db_schema: the SQL vocabulary and, later, the schema of library databases.
//
// register_functions adds to a connection what every library connection
// needs before it runs a statement of its own:
//   "mhash"(text)  the 32-bit MurmurHash2 (seed 0, never 0) of the text as an
//                  unsigned integer; NULL for a NULL argument
//   "NOCASE"       a replacement for SQLite's collation of that name that
//                  folds Latin-1, Latin Extended-A and Cyrillic as well as
//                  ASCII (core2::nocase_compare)
// Registering twice replaces the earlier definitions with identical ones.
//
// Thread safety: registration is per connection, on the connection's thread.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_DB_SCHEMA_H_
#define HARMOVANTA_CORE2_DBSCHEMA_DB_SCHEMA_H_

#include <sqlite3.h>

namespace orm {
class dbo;
}

namespace core2 {

class db_schema {
 public:
  // Registers "mhash" (its code becomes the connection's last result) and
  // the "NOCASE" collation, whose code is returned.
  static int register_functions(orm::dbo& db);

  db_schema() = delete;
};

// The "mhash" SQL function.
void mhash_sql_function(sqlite3_context* context, int argc, sqlite3_value** argv);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_DB_SCHEMA_H_
