// The error currency of the storage layer: SQLite result codes.
//
// Nothing in the orm component throws; operations return or store the code
// of their last SQLite call. A code is an error unless it is SQLITE_OK (0),
// SQLITE_ROW (100) or SQLITE_DONE (101): 101 after a step is success.
#ifndef HARMOVANTA_CORE2_ORM_RESULT_H_
#define HARMOVANTA_CORE2_ORM_RESULT_H_

#include <sqlite3.h>

namespace orm {

constexpr bool is_sqlite_error(int code) {
  return code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE;
}

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_RESULT_H_
