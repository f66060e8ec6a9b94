/*
 * Runs the now-playing artwork command for four songs and checks what its callback receives, or
 * that it stays silent. The songs differ in what the library holds: a stored artwork, no row at
 * all, no server id, or a server id without artwork. Only the last leaves the callback uncalled
 * and hands the song to artwork_manager, whose state is checked after the loop.
 */
#include "artworks/get_now_playing_artwork_command.h"

#include <gtest/gtest.h>

#include <string>

#include "async_queue/command_table.h"
#include "core/testing/started_library.h"

namespace core2 {
namespace {

class GetNowPlayingArtworkCommandTest : public testing::started_library {};

TEST_F(GetNowPlayingArtworkCommandTest, Results) {
  const std::int64_t with_art = add_song("a.mp3");
  exec("INSERT INTO artworks (artwork_filename) VALUES ('/art/a.jpg')");
  // Artwork id 1 relies on the insert above making the first row of artworks.
  exec({"UPDATE songs SET song_artwork_id = 1 WHERE song_id = ?", {with_art}});
  const std::int64_t asked = add_song("b.mp3");  // server id "srv-b.mp3"
  const std::int64_t unknown = add_song("c.mp3");
  exec({"UPDATE songs SET song_server_id = NULL WHERE song_id = ?", {unknown}});
  struct result_case {
    std::int64_t song;
    int result;
    std::string path;
    bool called;
  } const cases[] = {{with_art, 0, "/art/a.jpg", true},
                     {9999, -2, "", true},
                     {unknown, -3, "", true},
                     {asked, 0, "", false}};
  for (const result_case& c : cases) {
    bool called = false;
    int result = 1;
    std::string path = "unset";
    get_now_playing_artwork_command cmd(c.song, [&](int r, std::int64_t id, const std::string& p) {
      called = true;
      result = r;
      path = p;
      EXPECT_EQ(id, c.song);
    });
    EXPECT_EQ(cmd.key(), command_table::get_now_playing_artwork.key);
    cmd.execute();
    EXPECT_EQ(called, c.called) << c.song;
    // In the silent case result is still 1 and path "unset", so they are not compared.
    if (c.called) {
      EXPECT_EQ(result, c.result) << c.song;
      EXPECT_EQ(path, c.path) << c.song;
    }
  }
  // The song without artwork became the urgent now-playing target.
  EXPECT_EQ(artwork_manager::instance().now_playing_target(), "srv-b.mp3");
  EXPECT_TRUE(artwork_manager::instance().is_urgent("srv-b.mp3"));
  artwork_manager::instance().stop();
  EXPECT_EQ(artwork_manager::instance().now_playing_target(), "");
}

}  // namespace
}  // namespace core2
