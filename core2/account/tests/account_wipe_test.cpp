/*
 * Runs one list of SQL steps through run_wipe under both failure policies and compares the
 * surviving rows, the playlist's count, the returned status and the error log. Each round rebuilds
 * its tables first, so the second case does not see what the first one wrote.
 */
#include "account/account_wipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/started_library.h"
#include "utils/log.h"

namespace core2 {
namespace {

using AccountWipeTest = testing::started_library;

// A wipe that stops ends at its first failed step; the other takes every
// step. Both answer the first failure and log each one.
TEST_F(AccountWipeTest, EachPolicyRunsItsStepsAndAnswersTheFirstFailure) {
  // The second and fourth steps fail because their tables do not exist; the third and the null
  // step show whether the run went on after the first failure.
  const char* const steps[] = {
      "INSERT INTO wipe_probe VALUES (1)",
      "INSERT INTO nowhere VALUES (2)",
      "INSERT INTO wipe_probe VALUES (3)",
      "DELETE FROM elsewhere",
      nullptr,  // the playlists' song counts
  };
  struct wipe_case {
    wipe_failure_policy policy;
    std::vector<std::string> rows;
    // The setup stores 5 for a playlist without songs, so 5 means that the recount was not reached
    // and 0 that it ran.
    std::int64_t count;  // of the playlist whose count was wrong
    std::vector<std::string> logged;
  } const cases[] = {
      {wipe_stops_at_failure,
       {"1"},
       5,
       {"probe: INSERT INTO nowhere VALUES (2): no such table: nowhere (1)"}},
      {wipe_takes_every_step,
       {"1", "3"},
       0,
       {"probe: INSERT INTO nowhere VALUES (2): no such table: nowhere (1)",
        "probe: DELETE FROM elsewhere: no such table: elsewhere (1)"}},
  };
  enable_error_log();
  for (const wipe_case& c : cases) {
    exec("DROP TABLE IF EXISTS wipe_probe");
    exec("CREATE TABLE wipe_probe (v INTEGER)");
    exec("DELETE FROM playlists");
    exec("INSERT INTO playlists (playlist_name, playlist_song_count) VALUES ('p', 5)");
    ::testing::internal::CaptureStderr();
    const orm::status wiped = run_wipe(db(), "probe", steps, c.policy);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The same for both policies: the later failure on elsewhere is logged but does not replace
    // the first one.
    EXPECT_EQ(wiped.to_string(), "no such table: nowhere (1)") << c.policy;
    EXPECT_EQ(texts("SELECT v FROM wipe_probe ORDER BY v"), c.rows) << c.policy;
    EXPECT_EQ(number("SELECT playlist_song_count FROM playlists"), c.count) << c.policy;
    std::size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, c.logged.size()) << log;
    for (const std::string& line : c.logged)
      EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << " in\n" << log;
  }
}

}  // namespace
}  // namespace core2
