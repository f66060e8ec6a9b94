/*
 * Checks how a file extension is taken from a url and how the assign command gives one artwork
 * file to the songs that a group of server ids names. run_assign executes the command on the test
 * thread, so the outcome can be read as soon as it returns, without polling. The cases mix library
 * songs, recognised songs and unknown ids, and then use triggers to make the writes fail and see
 * that nothing is left behind.
 */
#include "artworks/assign_artworks_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artworks/artwork_download.h"
#include "artworks/artwork_manager.h"
#include "artworks/tests/artwork_fixture.h"
#include "utils/log.h"

namespace core2 {
namespace {

using AssignArtworksCommandTest = testing::artwork_fixture;

// One to three letters or digits after the last dot pass, with their case kept: ".b" and ".PNG"
// do, ".jpeg" with four does not. A slash, question mark, percent sign or quote after the dot
// gives an empty extension.
TEST(ArtworkUrlExtensionTest, OnlyShortAlphanumericExtensions) {
  struct extension_case {
    const char* url;
    const char* extension;
  } const cases[] = {
      {"http://h/covers/123.jpg", ".jpg"},
      {"http://h/covers/123.PNG", ".PNG"},
      {"http://h/a.gif", ".gif"},
      {"http://h/a.b", ".b"},
      {"http://h/cover.jpeg", ""},
      {"http://h/img?id=5", ""},
      {"http://h/a.", ""},
      {"http://h/x.j/g", ""},
      {"http://h/x.j?g", ""},
      {"http://h/x.%2f", ""},
      {"http://h/x.a\"b", ""},
      {"http://h/x.a'", ""},
      {"http://h/noextension", ""},
  };
  for (const extension_case& c : cases)
    EXPECT_EQ(artwork_url_extension(c.url), c.extension) << c.url;
}

// Runs the command on the test thread; answers (result, list).
std::pair<int, songs_artworks_t> run_assign(std::vector<std::string> ids, const std::string& path) {
  // 99 is none of the expected results, so it shows up if the callback is not called during
  // execute().
  std::pair<int, songs_artworks_t> outcome{99, {}};
  assign_artworks_command command(
      std::move(ids), path,
      [&](int result, int tag, const songs_artworks_t& list) {
        EXPECT_EQ(tag, didDefault);
        outcome = {result, list};
      },
      didDefault);
  command.execute();
  return outcome;
}

TEST_F(AssignArtworksCommandTest, ResultsByWhatTheIdsName) {
  const std::int64_t a = add_song_with_server_id("s'a");
  add_song_with_server_id("s-b");
  exec("INSERT INTO recognized_songs (rs_server_id) VALUES ('r''1')");
  // Identified, and also in the library under the same server id.
  const std::int64_t both = add_song_with_server_id("both");
  exec("INSERT INTO recognized_songs (rs_server_id) VALUES ('both')");
  // The result tells the cases apart: 0 when library songs were assigned, 1 when only a recognised
  // song was, -1 for no ids, -2 for several unknown ids and -3 for a single one. Unknown ids are
  // left out of the list, so two songs and "nothing" list 2.
  struct assign_case {
    std::vector<std::string> ids;
    int result;
    std::size_t listed;
  } const cases[] = {
      {{}, -1, 0},
      {{"nothing"}, -3, 0},
      {{"nothing", "neither"}, -2, 0},
      {{"r'1"}, 1, 1},
      {{"s'a", "s-b", "nothing"}, 0, 2},
      {{"both"}, 0, 1},
  };
  for (const assign_case& c : cases) {
    const auto outcome = run_assign(c.ids, "/art/x.jpg");
    EXPECT_EQ(outcome.first, c.result) << c.ids.size();
    EXPECT_EQ(outcome.second.size(), c.listed) << c.ids.size();
  }
  // The runs use the same path, so the songs of different runs share artwork row 1.
  EXPECT_EQ(number({"SELECT song_artwork_id FROM songs WHERE song_id = ?", {a}}), 1);
  EXPECT_EQ(texts("SELECT rs_artwork_file_name FROM recognized_songs WHERE rs_server_id = 'r''1'"),
            std::vector<std::string>{"/art/x.jpg"});
  // The songs row takes the artwork; the recognised song keeps none.
  EXPECT_EQ(number({"SELECT song_artwork_id FROM songs WHERE song_id = ?", {both}}), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM recognized_songs WHERE rs_server_id = 'both' AND "
                   "rs_artwork_file_name NOTNULL"),
            0);
}

TEST_F(AssignArtworksCommandTest, FailedWriteIsReportedAndChangesNothing) {
  add_song_with_server_id("w1");
  exec("INSERT INTO recognized_songs (rs_server_id) VALUES ('r1')");
  // The triggers watch a single column, so the artworks row can still be inserted before the
  // UPDATE fails. RAISE(ABORT) undoes just the failing statement and leaves the transaction open,
  // so the command has to roll back itself to get that row out again.
  exec(
      "CREATE TRIGGER refuse_song_art BEFORE UPDATE OF song_artwork_id ON songs "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  exec(
      "CREATE TRIGGER refuse_rs_art BEFORE UPDATE OF rs_artwork_file_name ON recognized_songs "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  artwork_manager& manager = artwork_manager::instance();
  // Each failure is logged with the trigger's own reason, though the
  // rollback ran on the connection after it.
  enable_error_log();
  ::testing::internal::CaptureStderr();
  for (const char* id : {"w1", "r1"}) {
    // Queued to make the id pending: a failed assignment must clear that state too.
    manager.queue_artwork_request(id);
    const auto outcome = run_assign({id}, "/art/w.jpg");
    EXPECT_EQ(outcome.first, assign_artworks_command::write_failed) << id;
    EXPECT_TRUE(outcome.second.empty()) << id;
    EXPECT_FALSE(manager.is_artwork_pending(id)) << id;
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM artworks"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_artwork_id NOTNULL"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM recognized_songs WHERE rs_artwork_file_name NOTNULL"), 0);
  // Autocommit is on again only if no transaction was left open.
  EXPECT_TRUE(db().is_autocommit());

  // The editor's choice reports the failure too.
  EXPECT_FALSE(manager.set_user_artwork({"http://h/c.png", "/art/c.png"}, {"w1"}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM artworks"), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // 19 is SQLITE_CONSTRAINT, the code that RAISE(ABORT) produces.
  for (const char* line :
       {"assign_artworks_command::execute: cannot assign /art/w.jpg: refused (19)\n",
        "set_user_artwork: cannot assign /art/c.png: refused (19)\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  // The search above would be content with one line. Counting shows that both w1 and r1 logged
  // their failure.
  std::size_t reasons = 0;
  for (std::size_t at = log.find("cannot assign /art/w.jpg: refused"); at != std::string::npos;
       at = log.find("cannot assign /art/w.jpg: refused", at + 1))
    ++reasons;
  EXPECT_EQ(reasons, 2u) << log;
}

}  // namespace
}  // namespace core2
