/*
 * Carries one SQLite statement through its life: prepare() compiles it, the binds fill its
 * parameters, step() runs it and the column readers take values from the current row. The codes of
 * prepare, step and the binds go through check(), which records a failure for status_of() and
 * bind_values() to answer later. The column names and their lookup table are a cache that
 * column_index() fills on demand and that prepare() and finalize() empty.
 */
#include "orm/sqlite3stmt.h"

#include <cstdio>
#include <cstring>

#include "orm/result.h"
#include "orm/sqlite3db.h"

namespace orm {

sqlite3stmt::sqlite3stmt(sqlite3db& db) : _db(&db) {}

sqlite3stmt::sqlite3stmt(sqlite3db& db, const char* sql) : _db(&db) {
  ignore(prepare(sql), "a failed prepare fails the first step");
}

sqlite3stmt::~sqlite3stmt() {
  if (_stmt != nullptr) finalize();
}

int sqlite3stmt::prepare(const char* sql) { return prepare(sql, nullptr); }

int sqlite3stmt::prepare(const char* sql, const char** rest) {
  if (_db->trace()) {
    std::fprintf(stderr, "SQL_STMT(%p): %s\n", static_cast<void*>(_db->handle()), sql);
  }
  // The old statement goes first, because sqlite3_prepare_v2 overwrites _stmt and the old pointer
  // would be lost. The recorded failure is cleared too, or step() could answer for the previous
  // SQL.
  if (_stmt != nullptr) finalize();
  _columns.clear();
  _names.clear();
  _failure_code = SQLITE_OK;
  _failure_message.clear();
  // Empty text or a lone comment compiles to no statement: the code is SQLITE_OK and _stmt stays
  // null.
  return check(sqlite3_prepare_v2(_db->handle(), sql, -1, &_stmt, rest));
}

int sqlite3stmt::step() {
  // A statement whose prepare failed answers that failure again.
  if (_stmt == nullptr && _failure_code != SQLITE_OK) return _failure_code;
  return check(sqlite3_step(_stmt));
}

// sqlite3_reset repeats the error of the last step, which check() has already recorded, so the
// code is returned without a second record or trace line.
int sqlite3stmt::reset() { return sqlite3_reset(_stmt); }

// The failure code and message are kept, so status_of() can still explain an earlier error
// afterwards.
int sqlite3stmt::finalize() {
  const int code = sqlite3_finalize(_stmt);
  _stmt = nullptr;
  _columns.clear();
  _names.clear();
  return code;
}

// After a prepare that failed with code 1, a bind on the null statement returns 21
// (SQLITE_MISUSE): 21 goes to the trace and to the caller, while 1 and its message stay recorded.
// A later success clears nothing; only prepare() does.
int sqlite3stmt::check(int code) {
  if (is_sqlite_error(code)) {
    // A bind on a statement whose prepare failed keeps the prepare's
    // failure: the connection's message may tell of another statement by
    // then, and the step answers the prepare's code.
    if (_stmt != nullptr || _failure_code == SQLITE_OK) {
      sqlite3* handle = _db->handle();
      _failure_message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
      _failure_code = code;
    }
    _db->trace_error(code);
  }
  return code;
}

status sqlite3stmt::run() {
  const int code = step();
  return status_of(code);
}

status sqlite3stmt::bind_values(const std::vector<sql_value>& values) {
  if (_stmt == nullptr) {
    return _failure_code != SQLITE_OK ? status(_failure_code, _failure_message)
                                      : status::from_code(SQLITE_MISUSE);
  }
  const int parameters = sqlite3_bind_parameter_count(_stmt);
  if (static_cast<std::size_t>(parameters) != values.size()) {
    // No SQLite call has failed here, so the failure is recorded by hand instead of through
    // check(). Three values for two parameters give "3 values for 2 parameters".
    _failure_code = SQLITE_RANGE;
    _failure_message =
        std::to_string(values.size()) + " values for " + std::to_string(parameters) + " parameters";
    _db->trace_error(SQLITE_RANGE);
    return status(_failure_code, _failure_message);
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int i = static_cast<int>(k) + 1;
    const auto& value = values[k].get();
    int code = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      code = bind_int64(i, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      code = bind_double(i, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      code = bind_string(i, *text);
    } else {
      code = bind_null(i);
    }
    if (is_sqlite_error(code)) return status_of(code);
  }
  return status();
}

status sqlite3stmt::status_of(int code) const {
  if (!is_sqlite_error(code)) return status(code, {});
  if (code == _failure_code) return status(code, _failure_message);
  return status::from_code(code);
}

int sqlite3stmt::column_count() const { return sqlite3_column_count(_stmt); }

const char* sqlite3stmt::column_name(int i) const { return sqlite3_column_name(_stmt, i); }

int sqlite3stmt::column_type(int i) const { return sqlite3_column_type(_stmt, i); }

std::int64_t sqlite3stmt::column_int64(int i) const { return sqlite3_column_int64(_stmt, i); }

double sqlite3stmt::column_double(int i) const { return sqlite3_column_double(_stmt, i); }

const char* sqlite3stmt::column_text(int i) const {
  return reinterpret_cast<const char*>(sqlite3_column_text(_stmt, i));
}

void sqlite3stmt::index_columns() const {
  // The map is emptied first, since its keys view the strings that the next line destroys.
  _columns.clear();
  _names.clear();
  const int count = column_count();
  _names.reserve(static_cast<std::size_t>(count));  // the keys view these strings
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(_stmt, i);
    _names.emplace_back(column != nullptr ? column : "");
  }
  for (int i = 0; i < count; ++i)
    if (sqlite3_column_name(_stmt, i) != nullptr)
      _columns.emplace(_names[static_cast<std::size_t>(i)], i);  // the first one stays
}

// sqlite3_step can recompile a statement by itself after a schema change, so the cache can be
// stale without prepare() having run. The first pass may meet a stale table; the second looks
// again in the rebuilt one.
int sqlite3stmt::column_index(const char* name) const {
  if (_stmt == nullptr) return -1;
  for (int pass = 0; pass < 2; ++pass) {
    if (_names.size() != static_cast<std::size_t>(column_count())) index_columns();
    auto found = _columns.find(std::string_view(name));
    if (found == _columns.end()) {
      const char* first = _names.empty() ? nullptr : sqlite3_column_name(_stmt, 0);
      if (pass == 0 && first != nullptr && _names.front() != first) {
        index_columns();  // re-prepared with other columns
        continue;
      }
      return -1;
    }
    // A hit counts only if the statement still has that name there: if title was cached at 2 and
    // column 2 is now year, the table is rebuilt and, on the first pass, searched again.
    const char* current = sqlite3_column_name(_stmt, found->second);
    if (current != nullptr && std::strcmp(current, name) == 0) return found->second;
    index_columns();  // re-prepared with other columns
  }
  return -1;
}

void sqlite3stmt::get_string(int i, std::string& out) const {
  // The text is fetched before its length: sqlite3_column_text may convert the value, and
  // sqlite3_column_bytes then counts the UTF-8 bytes of the result, NULs inside included.
  const unsigned char* text = sqlite3_column_text(_stmt, i);
  if (text == nullptr) {
    out.clear();
    return;
  }
  out.assign(reinterpret_cast<const char*>(text),
             static_cast<std::size_t>(sqlite3_column_bytes(_stmt, i)));
}

std::int64_t sqlite3stmt::read_int64(int i, std::int64_t& out) const {
  return out = column_int64(i);
}

std::int32_t sqlite3stmt::read_int(int i, std::int32_t& out) const {
  return out = static_cast<std::int32_t>(column_int64(i));
}

std::uint32_t sqlite3stmt::read_uint(int i, std::uint32_t& out) const {
  // Only the low 32 bits are kept: a stored -1 reads as 4294967295.
  return out = static_cast<std::uint32_t>(column_int64(i));
}

double sqlite3stmt::read_double(int i, double& out) const { return out = column_double(i); }

int sqlite3stmt::bind_int64(int i, std::int64_t value) {
  // SQLite answers SQLITE_MISUSE to a bind on a statement that was stepped and not reset.
  return check(sqlite3_bind_int64(_stmt, i, value));
}

int sqlite3stmt::bind_int(int i, std::int32_t value) {
  return bind_int64(i, static_cast<std::int64_t>(value));
}

int sqlite3stmt::bind_uint(int i, std::uint32_t value) {
  return bind_int64(i, static_cast<std::int64_t>(value));
}

int sqlite3stmt::bind_text(int i, const char* text) {
  return check(sqlite3_bind_text(_stmt, i, text, -1, SQLITE_TRANSIENT));
}

int sqlite3stmt::bind_string(int i, const std::string& text) {
  // Bound with its length: a text with a NUL inside (a tag, a peer's field)
  // is stored whole, not cut at the NUL. A text too long for SQLite fails
  // with SQLITE_TOOBIG.
  return check(
      sqlite3_bind_text64(_stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

int sqlite3stmt::bind_double(int i, double value) {
  return check(sqlite3_bind_double(_stmt, i, value));
}

int sqlite3stmt::bind_null(int i) { return check(sqlite3_bind_null(_stmt, i)); }

}  // namespace orm
