#include "music_player/music_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "music_player/tests/player_fixture.h"

namespace core2 {
namespace {

class MusicSourceTest : public testing::player_fixture {
 protected:
  void SetUp() override {
    player_fixture::SetUp();
    add_songs(20);
  }
  // The rows a source plays, stepping forward until it fails.
  std::vector<int> walk(music_source& source, std::vector<int>* positions = nullptr) {
    std::vector<int> rows;
    while (source.next("skip")) {
      rows.push_back(row_of(source.current_song.id));
      if (positions) positions->push_back(source.position());
      if (rows.size() > 40) break;
    }
    return rows;
  }
  int row_of(std::int64_t id) {
    return static_cast<int>(std::find(_song_ids.begin(), _song_ids.end(), id) - _song_ids.begin());
  }
};

TEST_F(MusicSourceTest, ListOrderPlaysFromTheStartRowToTheEnd) {
  music_source source(mskList, msoOrdered, collection(), 7, 1);
  std::vector<int> positions;
  const std::vector<int> rows = walk(source, &positions);
  std::vector<int> expected;
  for (int r = 7; r < 20; ++r) expected.push_back(r);
  EXPECT_EQ(rows, expected);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 8);  // row 7 playing: the marker is row + 1
  EXPECT_EQ(source.position(), 20);
  // Back from the end walks down again, one row at a time.
  ASSERT_TRUE(source.previous("back"));
  EXPECT_EQ(row_of(source.current_song.id), 18);
  EXPECT_EQ(source.position(), 19);
}

TEST_F(MusicSourceTest, RandomOrderPlaysTheStartRowFirstThenEveryOtherRowOnce) {
  music_source source(mskList, msoRandom, collection(), 7, 42);
  const std::vector<int> rows = walk(source);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front(), 7);
  EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 20u);
  EXPECT_FALSE(source.next("skip"));
}

TEST_F(MusicSourceTest, RandomOrderFollowsItsSeed) {
  music_source a(mskList, msoRandom, collection(), 0, 5);
  music_source b(mskList, msoRandom, collection(), 0, 5);
  music_source c(mskList, msoRandom, collection(), 0, 6);
  const std::vector<int> ra = walk(a);
  EXPECT_EQ(ra, walk(b));
  EXPECT_NE(ra, walk(c));
}

// A step back in random order leaves the marker on the row below the
// current song, as a forward step does.
TEST_F(MusicSourceTest, StepBackInRandomOrderKeepsTheMarkerOnTheCurrentRow) {
  music_source source(mskList, msoRandom, collection(), 3, 9);
  std::vector<int> rows;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(source.next("skip"));
    rows.push_back(row_of(source.current_song.id));
    EXPECT_EQ(source.position(), rows.back() + 1);
  }
  ASSERT_TRUE(source.previous("back"));
  EXPECT_EQ(row_of(source.current_song.id), rows[2]);
  EXPECT_EQ(source.position(), rows[2] + 1);
  ASSERT_TRUE(source.previous("back"));
  ASSERT_TRUE(source.previous("back"));
  EXPECT_EQ(row_of(source.current_song.id), 3);
  EXPECT_EQ(source.position(), 4);
  EXPECT_FALSE(source.previous("back"));
}

TEST_F(MusicSourceTest, ReshuffleTakesAFirstRowBeyondTheListAsTheLastRow) {
  music_source source(mskList, msoRandom, collection(), 0, 3);
  for (int first : {20, 1000, -5}) {
    source.reshuffle(first);
    const std::vector<int> rows = walk(source);
    ASSERT_EQ(rows.size(), 20u) << first;
    EXPECT_EQ(rows.front(), first < 0 ? 0 : 19);
    EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 20u);
  }
}

TEST_F(MusicSourceTest, ListOrderFailsAtTheFirstRowAndLoadsSongsByTheirFullId) {
  // An id beyond 32 bits is read whole (as much as the collection can
  // hold), not cut short.
  exec(
      "INSERT INTO songs (song_id, song_filename, song_server_id) VALUES (4294967301, 'big.mp3', "
      "'srv-big')");
  music_source source(mskList, msoOrdered, collection(), 0, 1);
  EXPECT_FALSE(source.previous("back"));
  EXPECT_TRUE(source.load_song(4294967301LL));
  EXPECT_EQ(source.current_song.filename, "big.mp3");  // not song 5, the id cut to 32 bits
}

}  // namespace
}  // namespace core2
