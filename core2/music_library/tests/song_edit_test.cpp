/*
 * Tests the editing of a song's data through apply_song_edit: its result codes, the columns it
 * keeps or clears, whom it tells, and that a failed edit leaves nothing behind. Tests start from
 * one song with artist, album, artwork and server id, read its current record, change some fields
 * and hand the record back. Counters fed by the sync manager's signals show whether an edit was
 * reported. The last test asks for the song's artwork and waits for the callback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "artworks/artwork_manager.h"
#include "music_library/collections_manager.h"
#include "music_library/tests/library_fixture.h"
#include "synchronization/synchronization_manager.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

class SongEditTest : public testing::library_fixture {
 protected:
  void SetUp() override {
    library_fixture::SetUp();
    auto& sync = synchronization_manager::instance();
    // The library tells the sync and artwork managers, as the core facade
    // wires it.
    collections_manager::instance().set_listeners(sync, artwork_manager::instance());
    changed_ = sync.connect_library_changed([this] { ++library_changes_; });
    // Every state above 0 counts as a start of the timer.
    timer_ = sync.connect_timer_state_changed([this](int state) {
      if (state > 0) ++timer_starts_;
    });
    artist_ = artist("Band");
    album_ = album("Record");
    song_ = song({"Title", artist_, album_, 1, 2});
    // The first row of the table gets id 1, which the update below and later tests rely on.
    exec("INSERT INTO artworks (artwork_filename) VALUES ('a.jpg')");
    exec(
        {"UPDATE songs SET song_server_id = 'srv', song_upload_id = 'up', song_artwork_id = 1 "
         "WHERE song_id = ?",
         {song_}});
  }
  void TearDown() override {
    // Both slots capture the fixture, so they are disconnected before it goes away.
    changed_.disconnect();
    timer_.disconnect();
    collections_manager::instance().clear_listeners();
  }
  song_metadata current(std::int64_t id) {
    song_metadata m;
    EXPECT_TRUE(library->get_song(id, m));
    return m;
  }
  // Gives an empty text for a song without server id and "?" for a missing song, so neither can
  // pass for "srv".
  std::string server_id(std::int64_t id) {
    const auto v =
        texts({"SELECT COALESCE(song_server_id, '') FROM songs WHERE song_id = ?", {id}});
    return v.empty() ? "?" : v[0];
  }
  boost::signals2::connection changed_, timer_;
  int library_changes_ = 0, timer_starts_ = 0;
  std::int64_t artist_ = 0, album_ = 0, song_ = 0;
};

TEST_F(SongEditTest, ResultsAndWhatTheyReport) {
  const std::int64_t other_artist = artist("Other");
  const std::int64_t lone = song({"Lone"});
  const std::int64_t live = album("Live");
  // Ties the album to Band: its own row names no artist, so only this song makes "Live" one of
  // Band's albums.
  song({"Encore", artist_, live});
  exec({"UPDATE songs SET song_server_id = 'lone' WHERE song_id = ?", {lone}});
  // In these cases result 1 goes with a dropped server id, as for a new title or artist. The
  // artwork is dropped when the artist or album changes. Track, year or mere letter case of the
  // title changes neither and is not reported.
  struct edit_case {
    const char* name;
    std::int64_t song;
    std::function<void(song_metadata&)> change;
    int result;
    bool server_id_kept, artwork_kept, reported;
  } const cases[] = {
      {"track only", song_, [](song_metadata& m) { m.track = 9; }, 0, true, true, false},
      {"title case only", song_, [](song_metadata& m) { m.title = "TITLE"; }, 0, true, true, false},
      {"no artist stays none", lone, [](song_metadata& m) { m.year = 2001; }, 0, true, true, false},
      {"title", song_, [](song_metadata& m) { m.title = "New"; }, 1, false, true, true},
      {"album by name, other case", song_,
       [](song_metadata& m) {
         // Taking the id away leaves only the name to find the album by, and "LIVE" must match
         // "Live" in spite of its case.
         m.album_id = -1;
         m.album_name = "LIVE";
       },
       0, true, false, true},
      {"existing artist by name", song_,
       [](song_metadata& m) {
         m.artist_id = -1;
         m.artist_name = "Other";
       },
       1, false, false, true},
  };
  auto shown = library->all_songs(mode_every_row);
  // The cases build on each other, since most of them edit the same song: the title is "TITLE"
  // when the "title" case begins, and the song is already on "Live" when the artist changes.
  for (const edit_case& c : cases) {
    // Puts back what an earlier case may have cleared, so that each case can show whether it keeps
    // them.
    exec({"UPDATE songs SET song_server_id = 'srv', song_artwork_id = 1 WHERE song_id = ?",
          {c.song}});
    library_changes_ = timer_starts_ = 0;
    // Starting from the stored record makes the case's own change the only difference in the edit.
    song_metadata m = current(c.song);
    c.change(m);
    EXPECT_EQ(library->apply_song_edit(m), c.result) << c.name;
    const song_metadata after = current(c.song);
    EXPECT_EQ(after.title, m.title) << c.name;
    EXPECT_EQ(after.track, m.track) << c.name;
    EXPECT_EQ(after.year, m.year) << c.name;
    EXPECT_EQ(server_id(c.song) == "srv", c.server_id_kept) << c.name;
    EXPECT_EQ(!after.artwork_filename.empty(), c.artwork_kept) << c.name;
    EXPECT_EQ(library_changes_, c.reported ? 1 : 0) << c.name;
    EXPECT_EQ(timer_starts_, c.reported ? 1 : 0) << c.name;
    // The open list shows the edit without being told by hand, once its
    // refresh (asked for as a view asks, when it paints the row) is in.
    bool listed = false;
    for (std::uint32_t i = 0; i < shown->count(); ++i) {
      song_metadata row;
      if (shown->id_at(i) != c.song) continue;
      EXPECT_TRUE(testing::wait_until([&] {
        return shown->get(i, row, true) && row.track == m.track && row.year == m.year;
      })) << c.name
          << ": the list shows track " << row.track << ", year " << row.year;
      // Without this flag the checks in the loop would be skipped unnoticed if the song were not
      // in the list.
      listed = true;
    }
    EXPECT_TRUE(listed) << c.name;
  }
  EXPECT_EQ(current(song_).artist_id, other_artist);
  // Band's album "Live" was found by "LIVE".
  EXPECT_EQ(current(song_).album_id, live);
  // A name no album of the artist has makes a new album.
  song_metadata moved = current(song_);
  // An id of 0 also leaves the choice to the name, and here no album matches.
  moved.album_id = 0;
  moved.album_name = "Fresh";
  ASSERT_EQ(library->apply_song_edit(moved), 0);
  EXPECT_EQ(current(song_).album_name, "Fresh");
  EXPECT_EQ(number("SELECT COUNT(*) FROM albums WHERE album_name = 'Fresh'"), 1);
  song_metadata missing;
  missing.id = 4242;
  EXPECT_EQ(library->apply_song_edit(missing), -1);
}

TEST_F(SongEditTest, GenreTextBecomesItsSet) {
  // Slash, semicolon and comma separate genres, a hyphen does not. "rock/POP; rock" gives rock,
  // POP and rock, which are put in standard case, freed of the double and sorted to "Pop, Rock". A
  // text of separators alone clears the genre.
  struct genre_case {
    const char* text;
    const char* stored;
  } const cases[] = {{"rock/POP; rock", "Pop, Rock"}, {"hip-hop", "Hip-Hop"}, {",;", ""}};
  for (const genre_case& c : cases) {
    song_metadata m = current(song_);
    m.genre = c.text;
    EXPECT_EQ(library->apply_song_edit(m), 0) << c.text;
    EXPECT_EQ(current(song_).genre, c.stored) << c.text;
  }
}

// A failed edit writes nothing: no orphan artist or album rows, no half
// edited song.
TEST_F(SongEditTest, FailuresRollBack) {
  // Each trigger breaks one stage of the edit, and the result names it: -2 for the artist, -3 for
  // the album, -4 for the genre set or the song itself.
  struct failure {
    const char* trigger;
    int result;
  } const cases[] = {
      {"CREATE TEMP TRIGGER refuse BEFORE INSERT ON artists BEGIN SELECT RAISE(ABORT, 'no'); END",
       -2},
      {"CREATE TEMP TRIGGER refuse BEFORE INSERT ON albums BEGIN SELECT RAISE(ABORT, 'no'); END",
       -3},
      {"CREATE TEMP TRIGGER refuse BEFORE UPDATE ON songs BEGIN SELECT RAISE(ABORT, 'no'); END",
       -4},
      // A genre set whose links cannot be written is not saved half.
      {"CREATE TEMP TRIGGER refuse BEFORE INSERT ON gss BEGIN SELECT RAISE(ABORT, 'no'); END", -4},
  };
  for (const failure& c : cases) {
    exec(c.trigger);
    song_metadata m = current(song_);
    m.title = "Changed";
    m.genre = "Jazz";
    m.artist_id = 0;
    // Artist and album are both new in each case. When a later stage fails, rows for them may
    // already be written, and the counts below show that they were taken back.
    m.artist_name = c.result == -2 ? "Brand new" : "Another new";
    m.album_id = 0;
    m.album_name = "New album";
    EXPECT_EQ(library->apply_song_edit(m), c.result) << c.result;
    // Each case creates a trigger of this same name, so it must go before the next one.
    exec("DROP TRIGGER refuse");
    EXPECT_EQ(current(song_).title, "Title") << c.result;
    // The one artist and one album are those of SetUp.
    EXPECT_EQ(number("SELECT COUNT(*) FROM artists"), 1) << c.result;
    EXPECT_EQ(number("SELECT COUNT(*) FROM albums"), 1) << c.result;
    EXPECT_EQ(number("SELECT COUNT(*) FROM genres"), 0) << c.result;
    // Autocommit is on again only when the failed edit has closed its transaction.
    EXPECT_TRUE(db().is_autocommit());
  }
}

TEST_F(SongEditTest, NowPlayingArtworkIsLookedUpOnTheQueue) {
  // The look-up is the artwork manager's (wired in SetUp).
  std::promise<std::string> found;
  library->request_now_playing_artwork(song_,
                                       [&](int result, std::int64_t id, const std::string& path) {
                                         EXPECT_EQ(result, 0);
                                         EXPECT_EQ(id, song_);
                                         found.set_value(path);
                                       });
  // May come after the callback has run, since the promise keeps the value until it is fetched.
  auto path = found.get_future();
  // The limit turns a callback that never comes into a failure, where get() alone would wait
  // forever.
  ASSERT_EQ(path.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(path.get(), "a.jpg");
}

}  // namespace
}  // namespace core2
