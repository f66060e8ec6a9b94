// Test helper: the text of every statement run on one connection while the
// trace lives (SQLITE_TRACE_STMT, so the statements of triggers too).
//
//   statement_trace trace(db());
//   ... the code under test, on this thread's connection ...
//   EXPECT_EQ(trace.count("FROM genre_sets"), 2);
//
// Threads: the connection's thread, for the trace's whole life.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_STATEMENT_TRACE_H_
#define HARMOVANTA_CORE2_CORE_TESTING_STATEMENT_TRACE_H_

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orm/dbo.h"

namespace core2 {
namespace testing {

class statement_trace {
 public:
  explicit statement_trace(orm::dbo& db) : _handle(db.db().handle()) {
    sqlite3_trace_v2(
        _handle, SQLITE_TRACE_STMT,
        [](unsigned, void* out, void* stmt, void*) {
          static_cast<std::vector<std::string>*>(out)->push_back(
              sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
          return 0;
        },
        &_texts);
  }
  ~statement_trace() { sqlite3_trace_v2(_handle, 0, nullptr, nullptr); }
  statement_trace(const statement_trace&) = delete;
  statement_trace& operator=(const statement_trace&) = delete;

  const std::vector<std::string>& texts() const { return _texts; }
  // The statements run whose text holds `part`.
  long count(const std::string& part) const {
    return std::count_if(_texts.begin(), _texts.end(), [&](const std::string& text) {
      return text.find(part) != std::string::npos;
    });
  }

 private:
  sqlite3* _handle;
  std::vector<std::string> _texts;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_STATEMENT_TRACE_H_
