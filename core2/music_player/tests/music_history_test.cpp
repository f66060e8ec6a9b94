/*
 * Tests the history by itself, stepping it directly over a library of 20 songs. Songs are compared
 * by their row in the collection, so that an expected order reads as plain numbers. walk() steps
 * forward to the end, and its length shows how many songs were left to play. The cases also cover
 * what the history shares with others: the pending seek target, the static smart source factory
 * and the synchronisation's change notices.
 */
#include "music_player/music_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "music_player/player_position.h"
#include "music_player/tests/player_fixture.h"
#include "synchronization/synchronization_manager.h"

namespace core2 {
namespace {

class MusicHistoryTest : public testing::player_fixture {
 protected:
  void SetUp() override {
    player_fixture::SetUp();
    add_songs(20);
  }
  // A song that is not in the collection gives 20, one past the last row.
  int row_of(const song_metadata& song) {
    return static_cast<int>(std::find(_song_ids.begin(), _song_ids.end(), song.id) -
                            _song_ids.begin());
  }
  // Rows played by forward steps until the history cannot move.
  std::vector<int> walk(music_history& history) {
    std::vector<int> rows;
    // The limit of 40, twice the library, lets a history that never ends fail a size check instead
    // of hanging the test.
    while (history.next("skip", true) && rows.size() < 40)
      rows.push_back(row_of(history.current()));
    return rows;
  }
};

TEST_F(MusicHistoryTest, ANewSourceStepsToItsStartRowAndNamesItself) {
  music_history history(1);
  int forward = 0, no_next = 0;
  history.connect_track_changed([&](track_change_type t) { forward += t == tctForward; });
  history.connect_no_next([&] { ++no_next; });
  EXPECT_EQ(history.current().id, 0);
  EXPECT_EQ(history.source_name(), "");
  history.set_source(0, mskPlaylist, collection(), 7);
  EXPECT_EQ(row_of(history.current()), 7);
  // The position counts from 1, so row 7 is position 8.
  EXPECT_EQ(history.current_position(), 8);
  EXPECT_EQ(history.source_size(), 20);
  EXPECT_EQ(history.source_name(), "playlist");
  EXPECT_EQ(history.order_name(), "ordered");
  EXPECT_EQ(pending_seek_target.load(), 0);
  EXPECT_EQ(walk(history).size(), 12u);
  // One step made by set_source and twelve by the walk over rows 8 to 19; the walk's last, failing
  // step gives the single no-next signal.
  EXPECT_EQ(forward, 13);
  EXPECT_EQ(no_next, 1);
}

// Switching to random order starts from a row the history's own seeded
// generator picks: the same seed gives the same order, and the row is not
// the same on every run.
TEST_F(MusicHistoryTest, RandomOrderDuringPlaybackFollowsTheHistorysSeed) {
  std::vector<std::vector<int>> orders;
  for (std::uint32_t seed : {11u, 11u, 12u, 13u, 14u}) {
    music_history history(seed);
    history.set_source(0, mskList, collection(), 0);
    history.set_shuffle_mode(1);
    EXPECT_EQ(history.order_name(), "random");
    orders.push_back(walk(history));
    EXPECT_EQ(orders.back().size(), 20u);
  }
  EXPECT_EQ(orders[0], orders[1]);
  // Two seeds may well draw the same first row, so three are compared and one difference is
  // enough.
  const bool first_rows_differ =
      orders[2].front() != orders[3].front() || orders[3].front() != orders[4].front();
  EXPECT_TRUE(first_rows_differ);
}

// Random order starts at row 5; back in list order the next song is row 6, not another random one.
TEST_F(MusicHistoryTest, BackToListOrderContinuesAfterTheStoredPosition) {
  music_history history(3);
  history.set_source(1, mskList, collection(), 5);
  EXPECT_EQ(row_of(history.current()), 5);
  history.set_shuffle_mode(0);
  ASSERT_TRUE(history.next("skip", true));
  EXPECT_EQ(row_of(history.current()), 6);
  ASSERT_TRUE(history.previous("back"));
  EXPECT_EQ(row_of(history.current()), 5);
}

TEST_F(MusicHistoryTest, SmartShuffleNeedsASongAndASourceFactory) {
  int made = 0;
  music_history::set_smart_source_factory(
      [&made](std::int64_t, bool) -> std::unique_ptr<music_source_interface> {
        ++made;
        return nullptr;
      });
  music_history history(1);
  history.set_shuffle_mode(2);
  EXPECT_EQ(made, 0);  // nothing played yet
  history.set_source(0, mskList, collection(), 0);
  history.set_shuffle_mode(3);
  EXPECT_EQ(made, 1);
  // The factory is static and holds a reference to the local counter, so it is removed before the
  // counter goes out of scope.
  music_history::set_smart_source_factory(nullptr);
}

TEST_F(MusicHistoryTest, ResetPositionLetsRandomOrderStartAgain) {
  music_history history(4);
  history.set_source(1, mskList, collection(), 2);
  // The start row 2 is already current, which leaves 19 of the 20 songs; after the reset all 20
  // come again, row 0 first.
  EXPECT_EQ(walk(history).size(), 19u);
  history.reset_position(0);
  const std::vector<int> again = walk(history);
  ASSERT_EQ(again.size(), 20u);
  EXPECT_EQ(again.front(), 0);
}

// A song fetched from another device while it is current is read again:
// it now plays from its new local file.
TEST_F(MusicHistoryTest, TheCurrentSongIsReadAgainWhenTheSynchronisationChangesIt) {
  music_history history(1);
  history.set_source(0, mskList, collection(), 2);
  const std::int64_t id = history.current().id;
  exec({"UPDATE songs SET song_filename = 'fetched.mp3' WHERE song_id = ?", {id}});
  // This notice names another song, so the old filename must stay although the database row has
  // already changed.
  synchronization_manager::instance().notify_songs_changed({id + 1});
  EXPECT_EQ(history.current().filename, "song2.mp3");
  synchronization_manager::instance().notify_songs_changed({id});
  EXPECT_EQ(history.current().filename, "fetched.mp3");
}

}  // namespace
}  // namespace core2
