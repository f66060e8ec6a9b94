// Test fixture: the core's database services started on a new library in a
// folder of the test's own, with one-value queries on the test thread's
// connection. Each test case runs in its own process, so the process-wide
// services start afresh for every case.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_STARTED_LIBRARY_H_
#define HARMOVANTA_CORE2_CORE_TESTING_STARTED_LIBRARY_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/sync_point.h"
#include "orm/tests/test_db.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace testing {

class started_library : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_store::instance().set_string(settings_keys::db_file_name, dir_.file("harmovanta.db"),
                                          false);
    db_ = &dbo_manager::instance().dbo();
  }

  orm::dbo& db() { return *db_; }
  // A text of several statements without values, or one statement with
  // its values bound.
  void exec(const orm::bound_sql& sql) {
    const orm::status done = orm::test_support::exec_sql(*db_, sql);
    ASSERT_TRUE(done) << sql.text << ": " << done.to_string();
  }
  std::int64_t number(const orm::bound_sql& sql) {
    std::int64_t value = -999;
    EXPECT_TRUE(db_->select_first_int64(sql, value)) << sql.text;
    return value;
  }
  std::vector<std::int64_t> numbers(const orm::bound_sql& sql) {
    std::vector<std::int64_t> values;
    EXPECT_TRUE(db_->select_int64s(sql, values)) << sql.text;
    return values;
  }
  std::vector<std::string> texts(const orm::bound_sql& sql) {
    std::vector<std::string> values;
    EXPECT_TRUE(db_->select_strings(sql, values)) << sql.text;
    return values;
  }
  // The value kv_store keeps under `key`; "<no row>" when it keeps none.
  std::string stored(const std::string& key) {
    const std::vector<std::string> values =
        texts({"SELECT kv_value FROM kv_store WHERE kv_key = ?", {key}});
    return values.empty() ? "<no row>" : values[0];
  }
  // Inserts a song; with a sync point name the song is remote.
  std::int64_t add_song(const std::string& file, const std::string& point_name = "") {
    if (!point_name.empty()) {
      exec({"INSERT OR IGNORE INTO sync_points (sp_type, sp_name) VALUES (?, ?)",
            {sync_point::type_unknown_store, point_name}});
    }
    exec(
        {"INSERT INTO songs (song_filename, song_server_id, song_content_hash, song_sp_id) "
         "VALUES (?, ?, 7, (SELECT sp_id FROM sync_points WHERE sp_name = ?))",
         {file, "srv-" + file,
          point_name.empty() ? orm::sql_value(nullptr) : orm::sql_value(point_name)}});
    return db_->last_insert_rowid();
  }

  temp_dir dir_;
  orm::dbo* db_ = nullptr;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_STARTED_LIBRARY_H_
