/*
 * Runs add_listen_command directly, without the queue, and reads the stored row back with SQL.
 */
#include "listens/add_listen_command.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/testing/started_library.h"

namespace core2 {
namespace {

using AddListenCommandTest = testing::started_library;

TEST_F(AddListenCommandTest, WritesOneRowStampedNow) {
  // The clock is read on both sides of the insert, so the row's date can be checked as a range
  // instead of an exact second.
  const std::int64_t before = std::time(nullptr);
  add_listen_command("srv-1", 83, "playlist", "skip", "ordered", -60, didDefault).execute();
  const std::int64_t after = std::time(nullptr);
  EXPECT_EQ(number("SELECT COUNT(*) FROM song_listens"), 1);
  // The command sets no longitude or latitude. A NULL in either would turn the whole joined text
  // into NULL, so this also shows that both are stored as 0.0.
  EXPECT_EQ(texts("SELECT listen_server_id || '|' || listen_source || '|' || listen_action || "
                  "'|' || listen_mode || '|' || listen_end_time || '|' || listen_time_zone || "
                  "'|' || listen_longitude || '|' || listen_latitude FROM song_listens"),
            std::vector<std::string>{"srv-1|playlist|skip|ordered|83|-60|0.0|0.0"});
  const std::int64_t date = number("SELECT listen_date FROM song_listens");
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);
}

TEST_F(AddListenCommandTest, EmptyModeAndSourceAreKeptAsEmptyTexts) {
  add_listen_command("srv-2", 0, "", "jump", "", 0, didDefault).execute();
  // NULL = '' is not true in SQL, so texts stored as NULL would give 0 here.
  EXPECT_EQ(number("SELECT COUNT(*) FROM song_listens WHERE listen_mode = '' AND "
                   "listen_source = '' AND listen_action = 'jump'"),
            1);
  EXPECT_TRUE(db().is_autocommit());
}

}  // namespace
}  // namespace core2
