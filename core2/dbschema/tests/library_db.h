// Test helpers: a standalone connection on a fresh library database, the
// schema as text, and one-value queries.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_TESTS_LIBRARY_DB_H_
#define HARMOVANTA_CORE2_DBSCHEMA_TESTS_LIBRARY_DB_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbschema/db_schema.h"
#include "orm/dbo.h"
#include "orm/tests/test_db.h"
#include "utils/assertion.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace testing {

using orm::test_support::standalone_dbo;

// A test connection (orm/tests/test_db.h) with "mhash" and "NOCASE".
inline std::unique_ptr<standalone_dbo> open_standalone(const std::string& path,
                                                       int busy_timeout_ms = 60000) {
  auto db = orm::test_support::open_db(path, false, busy_timeout_ms);
  HV_ASSERT(db_schema::register_functions(*db).ok());
  return db;
}

// One line per schema object in creation order: "type|name|table|sql".
inline std::vector<std::string> schema_lines(orm::dbo& db) {
  std::vector<std::string> lines;
  EXPECT_TRUE(
      db.select_strings("SELECT type || '|' || name || '|' || tbl_name || '|' || coalesce(sql, '') "
                        "FROM sqlite_master ORDER BY rowid",
                        lines));
  return lines;
}

inline std::int64_t query_int(orm::dbo& db, const orm::bound_sql& sql) {
  std::int64_t value = -999;
  EXPECT_TRUE(db.select_first_int64(sql, value)) << sql.text;
  return value;
}

inline std::string query_text(orm::dbo& db, const orm::bound_sql& sql) {
  std::string value;
  EXPECT_TRUE(db.select_string(sql, value)) << sql.text;
  return value;
}

inline std::vector<std::string> query_texts(orm::dbo& db, const orm::bound_sql& sql) {
  std::vector<std::string> values;
  EXPECT_TRUE(db.select_strings(sql, values)) << sql.text;
  return values;
}

// A fresh library (store id "test-store", type 2) in a folder of its own.
class library_test : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_standalone(path());
    ASSERT_TRUE(db_->open_status()) << db_->open_status().to_string();
    ASSERT_TRUE(db_schema::create(*db_, std::string("test-store"), 2));
  }

  std::string path() const { return dir_.file("harmovanta.db"); }
  std::int64_t number(const orm::bound_sql& sql) { return query_int(*db_, sql); }
  std::string text(const orm::bound_sql& sql) { return query_text(*db_, sql); }
  std::vector<std::string> texts(const orm::bound_sql& sql) { return query_texts(*db_, sql); }
  // A text of several statements without values, or one statement with
  // its values bound.
  void exec(const orm::bound_sql& sql) {
    const orm::status done = orm::test_support::exec_sql(*db_, sql);
    ASSERT_TRUE(done) << sql.text << ": " << done.to_string();
  }

  temp_dir dir_;
  std::unique_ptr<standalone_dbo> db_;
};

// Every row of every table of a library as text, table by table in name
// order and row by row in rowid order ("table|rowid|value|..."; a table
// without rowid "table|value|..." in the order of its columns), then the
// schema objects by name ("type|name|table|sql") and the names of the
// triggers of each table and event in their stored order, which is their
// firing order. sqlite_sequence goes by name: its rowids mean nothing. With
// `log_times` false the times of the change log and of the songs' field
// changes read "*" (rows written by default in different seconds compare
// equal). The value of kv_store's "history_epochs" reads "*" always.
inline std::vector<std::string> full_dump(orm::dbo& db, bool log_times = true) {
  std::vector<std::string> lines, tables;
  EXPECT_TRUE(db.select_strings("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                                tables));
  for (const std::string& table : tables) {
    std::vector<std::string> columns;
    EXPECT_TRUE(db.select_strings({"SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}},
                                  columns));
    // Tables without rowid go by their key, which orders them as well.
    std::int64_t rowid = 1;
    EXPECT_TRUE(db.select_first_int64(
        {"SELECT sql NOT LIKE '%WITHOUT ROWID' FROM sqlite_master WHERE name = ?", {table}},
        rowid));
    // The table's name is the rows' first value; the names of the table and
    // its columns, which come from the schema itself, are the text's own.
    std::string row = "?";
    if (table != "sqlite_sequence" && rowid != 0) row += " || '|' || rowid";
    for (const std::string& column : columns) {
      if (!log_times && ((table == "change_log" && column == "cl_timestamp") ||
                         (table == "song_field_times" && column == "sft_time"))) {
        row += " || '|*'";
      } else if (table == "kv_store" && column == "kv_value") {
        // The history epochs' tokens are random: two libraries never share them.
        row += " || '|' || CASE WHEN kv_key = 'history_epochs' THEN '*' ELSE quote(kv_value) END";
      } else {
        row += " || '|' || quote(" + column + ")";
      }
    }
    std::string order = table == "sqlite_sequence" ? "name" : "rowid";
    if (rowid == 0) {
      order.clear();
      for (const std::string& column : columns) order += (order.empty() ? "" : ", ") + column;
    }
    std::vector<std::string> rows;
    EXPECT_TRUE(db.select_strings(
        {"SELECT " + row + " FROM \"" + table + "\" ORDER BY " + order, {table}}, rows))
        << table;
    lines.insert(lines.end(), rows.begin(), rows.end());
  }
  std::vector<std::string> schema;
  EXPECT_TRUE(db.select_strings(
      "SELECT type || '|' || name || '|' || tbl_name || '|' || coalesce(sql, '') FROM "
      "sqlite_master ORDER BY name",
      schema));
  lines.insert(lines.end(), schema.begin(), schema.end());
  std::vector<std::string> order;
  EXPECT_TRUE(db.select_strings(
      "SELECT event || ':' || group_concat(name) FROM (SELECT tbl_name || CASE WHEN sql LIKE "
      "'% INSERT ON %' THEN ' insert' WHEN sql LIKE '% DELETE ON %' THEN ' delete' ELSE "
      "' update' END AS event, name FROM sqlite_master WHERE type = 'trigger' ORDER BY event, "
      "rowid) GROUP BY event",
      order));
  lines.insert(lines.end(), order.begin(), order.end());
  return lines;
}

// The lines of two dumps that differ, each marked "-" (only in `a`) or "+"
// (only in `b`), in order: what a failed comparison prints.
inline std::vector<std::string> dump_difference(const std::vector<std::string>& a,
                                                const std::vector<std::string>& b) {
  std::vector<std::string> only_a, only_b, out;
  std::vector<std::string> sa = a, sb = b;
  std::sort(sa.begin(), sa.end());
  std::sort(sb.begin(), sb.end());
  std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(only_a));
  std::set_difference(sb.begin(), sb.end(), sa.begin(), sa.end(), std::back_inserter(only_b));
  for (const std::string& line : only_a) out.push_back("- " + line);
  for (const std::string& line : only_b) out.push_back("+ " + line);
  return out;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_TESTS_LIBRARY_DB_H_
