// orm::column: one column of a table description, with the flag bits that
// say how the row layer creates, writes and reads it; orm::column_value: one
// value copied out of a result row, to be bound into another statement.
//
// A row type passes these flags to visit_column in its describe (see
// orm/row_visitors.h). The values are stored in no file, but the texts they
// produce are: the DDL of the library database is built from them.
//
// Thread safety: plain values and pure functions.
#ifndef HARMOVANTA_CORE2_ORM_COLUMN_H_
#define HARMOVANTA_CORE2_ORM_COLUMN_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orm {

class sqlite3stmt;

// Column flags.
enum : std::uint32_t {
  kKey = 0x1,                  // belongs to the table's key
  kAutoIncrement = 0x2,        // with kKey: filled by SQLite
  kAutoKey = 0x3,              // "INTEGER PRIMARY KEY AUTOINCREMENT"
  kNotNull = 0x4,              // NOT NULL
  kUnique = 0x8,               // UNIQUE (an index on the column is unique too)
  kIndexed = 0x10,             // an index on the column
  kStampOnInsert = 0x20,       // set to the current time when inserted
  kStampOnUpdate = 0x40,       // set to the current time when updated
  kInsertOnly = 0x80,          // left out of UPDATE
  kTriggerMaintained = 0x100,  // left out of INSERT and UPDATE, only read
  kCollateNocase = 0x200,      // " COLLATE NOCASE " in the column clause
  kNocaseIndex = 0x400,        // an extra index on (column COLLATE NOCASE)
  kEmptyText = 0x800,          // an empty text is written as '', not as NULL
  kComputed = 0x1000,          // computed by the queries that select it: read
                               // only, never created, bound or written

  kOnUpdateSetNull = 0x04000000,
  kOnUpdateRestrict = 0x08000000,
  kOnUpdateCascade = 0x10000000,
  kOnDeleteSetNull = 0x20000000,
  kOnDeleteRestrict = 0x40000000,
  kOnDeleteCascade = 0x80000000,

  kOnUpdateMask = 0x1C000000,
  kOnDeleteMask = 0xE0000000,
  // What a reference declared with flags 0 gets: index, ON DELETE SET NULL,
  // ON UPDATE CASCADE.
  kDefaultReference = kOnDeleteSetNull | kOnUpdateCascade | kIndexed,
};

// The three ways a row is written. The numbers are the modes of the row
// modifiers (orm/row_modifier.h).
enum class write_mode { insert = 1, update = 2, remove = 3 };

// Whether a column with `flags` is written by an INSERT or an UPDATE: the
// one rule behind both the generated texts and the value binding.
// Autoincrement keys, trigger-maintained and computed columns are never
// written; an UPDATE also leaves out key and insert-only columns (the key
// goes into its WHERE clause instead).
constexpr bool is_written(std::uint32_t flags, write_mode mode) {
  if ((flags & kAutoKey) == kAutoKey || (flags & (kTriggerMaintained | kComputed)) != 0) {
    return false;
  }
  if (mode == write_mode::update) return (flags & (kKey | kInsertOnly)) == 0;
  return mode == write_mode::insert;
}

struct column {
  // `default_value` and `reference` may be null: no DEFAULT clause, no
  // REFERENCES clause.
  column(std::string name, const char* sql_type, std::uint32_t flags,
         const char* default_value = nullptr, const char* reference = nullptr)
      : name(std::move(name)),
        sql_type(sql_type),
        flags(flags),
        default_value(default_value != nullptr ? default_value : ""),
        reference(reference != nullptr ? reference : "") {}

  bool is_key() const { return (flags & kKey) != 0; }
  bool is_autoincrement_key() const { return (flags & kAutoKey) == kAutoKey; }

  std::string name;
  const char* sql_type;  // "INTEGER", "TEXT" or "REAL"
  std::uint32_t flags;
  std::string default_value;  // SQL text after " DEFAULT "; empty: none
  std::string reference;      // "table(column)"; empty: no reference
};

// The DDL clause of one column: name, type, inline constraints, REFERENCES
// with its actions, DEFAULT, COLLATE NOCASE.
std::string column_clause(const column& c);

// "a=? AND b=?" over the names of `columns`; an empty list is a programming
// error (assertion "0").
std::string key_clause(const std::vector<column>& columns);

// A value of a result column: its SQLite type (SQLITE_INTEGER, SQLITE_TEXT
// or SQLITE_NULL) and the integer or the text.
struct column_value {
  int type = SQLITE_NULL;
  std::string text;
  std::int64_t integer = 0;
};

// Reads the current row's columns named `names` into `out` (cleared
// first). Every name must be a column of the result (assertion
// "icol != -1"); a value that is neither integer, text nor NULL is a
// programming error (assertion "0").
void read_values(const sqlite3stmt& stmt, const std::vector<std::string>& names,
                 std::vector<column_value>& out);

// Binds `values` at `first`, first + 1, ...; returns the next free index.
int bind_values(sqlite3stmt& stmt, int first, const std::vector<column_value>& values);

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_COLUMN_H_
