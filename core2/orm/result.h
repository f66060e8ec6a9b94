// The error currency of the storage layer: SQLite result codes.
//
// Nothing in the orm component throws; operations return the code of their
// SQLite call (statements) or an orm::status (connections), and the callers
// must look at it. A code is an error unless it is SQLITE_OK (0),
// SQLITE_ROW (100) or SQLITE_DONE (101): 101 after a step is success.
#ifndef HARMOVANTA_CORE2_ORM_RESULT_H_
#define HARMOVANTA_CORE2_ORM_RESULT_H_

#include <sqlite3.h>

namespace orm {

constexpr bool is_sqlite_error(int code) {
  return code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE;
}

// Drops a returned code on purpose. `why` names the reason at the call site
// in a word or two ("best effort", "checked at commit"), so that every
// ignored outcome is visible and explained; nothing is done with either.
template <typename Outcome>
inline void ignore(const Outcome& /*outcome*/, const char* /*why*/) {}

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_RESULT_H_
