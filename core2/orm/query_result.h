// orm::query_result: the answer of a query function of orm::dbo (select,
// select_list, select_first_int64, ...) or of a record writer (insert,
// update, insert_all, ...): whether it got what it asked for (a row, all
// the rows, every record written), and the status of the statement, which
// keeps the reason of a failure as it was when the statement failed,
// whatever runs on the connection afterwards.
//
// It converts to the bool those functions have always answered, so a
// caller that only asks whether it got its rows reads as before; a caller
// that reports a failure takes the reason from the answer, never from the
// connection:
//
//   const orm::query_result got = db.select_strings(sql, ids);
//   if (!got) write_error_log("lookups: %s", got.status().message().c_str());
//
// A first-row query that found no row answers false with an ok status.
// The class is [[nodiscard]], as orm::status is: a caller that drops one
// on purpose says why with orm::ignore.
//
// Thread safety: a value; copies may go to any thread.
#ifndef HARMOVANTA_CORE2_ORM_QUERY_RESULT_H_
#define HARMOVANTA_CORE2_ORM_QUERY_RESULT_H_

#include <utility>

#include "orm/status.h"

namespace orm {

class [[nodiscard]] query_result {
 public:
  query_result(bool got, orm::status status) : _got(got), _status(std::move(status)) {}

  // Implicit on purpose: the query functions answered a bool before.
  operator bool() const { return _got; }  // NOLINT(google-explicit-constructor)
  bool got() const { return _got; }
  // Not ok when the query failed (rather than found no row).
  bool failed() const { return !_status.ok(); }
  const orm::status& status() const { return _status; }

 private:
  bool _got;
  orm::status _status;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_QUERY_RESULT_H_
