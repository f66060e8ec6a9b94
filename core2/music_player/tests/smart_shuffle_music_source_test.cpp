/*
 * Drives the smart shuffle source with small mood maps and checks which song and which mood come
 * next. A map reaches the mood manager as JSON naming songs by server id, and a source built on
 * that manager then moves through it by next(), whose reason decides whether it stays in a mood,
 * moves to a related one or cools down. Most tests build the source directly; the last one fetches
 * the map from the service and reaches the source through the music history. Song order is random
 * but seeded, so the tests compare sets wherever the order is free.
 */
#include "music_player/smart_shuffle_music_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "moods/tests/mood_fixture.h"
#include "music_library/collections_manager.h"
#include "music_player/music_history.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

// Adds six songs, a to f, which the mood maps name as "srv-a" to "srv-f"; id_ turns the short
// names into library ids.
class SmartShuffleTest : public testing::mood_fixture {
 protected:
  void SetUp() override {
    mood_fixture::SetUp();
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) id_[name] = add_song(name);
  }
  void TearDown() override {
    mood_fixture::TearDown();
    // The collections manager is a singleton whose background refresh would otherwise run on after
    // the test.
    collections_manager::instance().stop();
  }
  // Moods 0 [a b c], 1 [d], 2 [e], 3 [f]; every mood relates "same" to 1,
  // "similar" to 2 and "different" to 3.
  void give_related_moods(mood_manager& manager) {
    const std::string relations =
        "[{\"mood\":1,\"relation\":0.9},{\"mood\":2,\"relation\":0.45},"
        "{\"mood\":3,\"relation\":0.1}]";
    // All four moods carry the same list, so moods 1, 2 and 3 also relate to themselves. The skip
    // test meets this once it has reached mood 3.
    give_reply(manager, "[{\"relations\":" + relations +
                            ",\"songs\":[\"srv-a\",\"srv-b\",\"srv-c\"]},"
                            "{\"relations\":" +
                            relations +
                            ",\"songs\":[\"srv-d\"]},"
                            "{\"relations\":" +
                            relations +
                            ",\"songs\":[\"srv-e\"]},"
                            "{\"relations\":" +
                            relations + ",\"songs\":[\"srv-f\"]}]");
  }
  // Only names added in SetUp() are known here; an unknown one would silently yield id 0.
  std::set<std::int64_t> ids(std::initializer_list<const char*> names) {
    std::set<std::int64_t> out;
    for (const char* n : names) out.insert(id_[n]);
    return out;
  }
  std::map<std::string, std::int64_t> id_;
};

TEST_F(SmartShuffleTest, SeededSourcePlaysTheSeedFirstThenItsMoodThenStops) {
  mood_manager manager;
  give_reply(manager,
             "[{\"relations\":[],\"songs\":[\"srv-a\",\"srv-b\",\"srv-c\"]},"
             "{\"relations\":[],\"songs\":[\"srv-d\"]}]");
  // Several seeds, so that the seed song coming first is not the luck of one shuffle.
  for (std::uint32_t engine : {1u, 2u, 3u, 4u}) {
    smart_shuffle_music_source source(id_["b"], false, manager, engine);
    EXPECT_EQ(source.count(), 3);
    ASSERT_TRUE(source.next("jump"));
    EXPECT_EQ(source.current_song.id, id_["b"]);
    std::set<std::int64_t> rest;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(source.next("similar"));
      rest.insert(source.current_song.id);
    }
    EXPECT_EQ(rest, ids({"a", "c"}));
    EXPECT_EQ(source.position(), 3);
    // Mode 2: the mood is used up and has no "same" mood.
    EXPECT_FALSE(source.next("similar"));
    // Going back is refused although three songs have been played.
    EXPECT_FALSE(source.previous("back"));
  }
}

TEST_F(SmartShuffleTest, AutopilotTakesARandomMoodAtTheEndAndNeverReplaysTheSeed) {
  mood_manager manager;
  give_reply(manager,
             "[{\"relations\":[],\"songs\":[\"srv-a\",\"srv-b\",\"srv-c\"]},"
             "{\"relations\":[],\"songs\":[\"srv-d\"]}]");
  // The song b counts as already playing here: the first next() is a "complete" and not the "jump"
  // that would deliver it.
  smart_shuffle_music_source source(id_["b"], true, manager, 7);
  std::set<std::int64_t> played;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(source.next("complete"));
    played.insert(source.current_song.id);
  }
  EXPECT_EQ(played, ids({"a", "c"}));
  ASSERT_TRUE(source.next("complete"));
  // Mood 0 is used up and relates to nothing, so the next mood is drawn at random. It may be mood
  // 0 again, which is why b is allowed here.
  EXPECT_EQ(ids({"a", "b", "c", "d"}).count(source.current_song.id), 1u);
}

TEST_F(SmartShuffleTest, SkipsWalkSameSimilarDifferentAndAnEndCoolsDown) {
  mood_manager manager;
  give_related_moods(manager);
  smart_shuffle_music_source source(id_["a"], false, manager, 3);
  ASSERT_TRUE(source.next("jump"));
  EXPECT_EQ(source.current_song.id, id_["a"]);
  ASSERT_TRUE(source.next("skip"));
  // Each skip adds one to the heat. At 1 the source stays in mood 0, at 2 it moves to the
  // "similar" mood 2, at 3 to the "different" mood 3.
  EXPECT_EQ(source.skip_heat(), 1);
  EXPECT_EQ(source.selection().mood, 0);
  EXPECT_EQ(ids({"b", "c"}).count(source.current_song.id), 1u);
  ASSERT_TRUE(source.next("skip"));
  EXPECT_EQ(source.selection().mood, 2);
  EXPECT_EQ(source.current_song.id, id_["e"]);
  ASSERT_TRUE(source.next("skip"));
  EXPECT_EQ(source.selection().mood, 3);
  EXPECT_EQ(source.current_song.id, id_["f"]);
  ASSERT_TRUE(source.next("skip"));
  EXPECT_EQ(source.skip_heat(), 4);
  // The fourth skip asks for a "different" mood again, and the list of mood 3 names mood 3 itself.
  EXPECT_EQ(source.selection().mood, 3);
  // A normal end resets the heat: the used-up mood moves to its "same".
  ASSERT_TRUE(source.next("complete"));
  EXPECT_EQ(source.skip_heat(), 0);
  EXPECT_EQ(source.selection().mood, 1);
  EXPECT_EQ(source.current_song.id, id_["d"]);
}

TEST_F(SmartShuffleTest, WithoutMoodsOnlyTheSeedPlays) {
  mood_manager manager;
  // The manager was given no map, so the seed is all there is to play.
  smart_shuffle_music_source seeded(id_["c"], false, manager, 1);
  ASSERT_TRUE(seeded.next("jump"));
  EXPECT_EQ(seeded.current_song.id, id_["c"]);
  EXPECT_FALSE(seeded.next("complete"));
  // Song id 0 means no seed, which leaves the source empty.
  smart_shuffle_music_source unseeded(0, false, manager, 1);
  EXPECT_FALSE(unseeded.next("jump"));
  EXPECT_EQ(unseeded.count(), 0);
}

// After the id translation a mood can hold no local song: it is passed
// over, never read at index -1.
TEST_F(SmartShuffleTest, MoodWithoutLocalSongsIsPassedOver) {
  mood_manager manager;
  give_reply(manager,
             "[{\"relations\":[{\"mood\":1,\"relation\":0.9},{\"mood\":2,\"relation\":0.9}],"
             "\"songs\":[\"srv-a\"]},"
             "{\"relations\":[],\"songs\":[\"srv-elsewhere\"]},"
             "{\"relations\":[],\"songs\":[\"srv-b\"]}]");
  // Moods 1 and 2 are equally related to mood 0, so either may be tried first. Eight seeds vary
  // that choice, and b must follow each time because mood 1 names only a song this library lacks.
  for (std::uint32_t engine = 0; engine < 8; ++engine) {
    smart_shuffle_music_source source(id_["a"], false, manager, engine);
    ASSERT_TRUE(source.next("jump"));
    ASSERT_TRUE(source.next("similar"));
    EXPECT_EQ(source.current_song.id, id_["b"]);
  }
  // Only empty moods left: the source ends.
  give_reply(manager,
             "[{\"relations\":[{\"mood\":1,\"relation\":0.9}],\"songs\":[\"srv-a\"]},"
             "{\"relations\":[],\"songs\":[\"srv-elsewhere\"]}]");
  smart_shuffle_music_source source(id_["a"], false, manager, 1);
  ASSERT_TRUE(source.next("jump"));
  EXPECT_FALSE(source.next("similar"));
}

// The song order inside a mood comes from the source's seeded engine.
TEST_F(SmartShuffleTest, SongOrderFollowsTheEngineSeed) {
  mood_manager manager;
  std::string songs;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "x" + std::to_string(i);
    add_song(name);
    // The comma goes before each song but the first, which keeps the list valid JSON.
    songs += std::string(i ? "," : "") + "\"srv-" + name + "\"";
  }
  give_reply(manager, "[{\"relations\":[],\"songs\":[" + songs + "]}]");
  // Builds a new source for each call, so nothing but the engine seed can make two orders differ.
  // The songs a to f are not in this map and never show up.
  auto order = [&](std::uint32_t engine) {
    smart_shuffle_music_source source(0, false, manager, engine);
    std::vector<std::int64_t> played;
    while (source.next("similar")) played.push_back(source.current_song.id);
    return played;
  };
  EXPECT_EQ(order(5).size(), 30u);
  EXPECT_EQ(order(5), order(5));
  // With thirty songs two seeds hardly ever give the same order, and as both seeds are fixed the
  // outcome does not change from run to run.
  EXPECT_NE(order(5), order(6));
}

// The whole road: the mood map comes from the web service, and the history
// starts smart shuffle on a clicked song with it.
TEST_F(SmartShuffleTest, HistoryPlaysTheMoodMapAskedOfTheService) {
  service_->set_mood_map(
      parse_array("[{\"relations\":[],\"songs\":[\"srv-a\",\"srv-b\",\"srv-c\"]},"
                  "{\"relations\":[],\"songs\":[\"srv-d\"]}]"));
  mood_manager& manager = mood_manager::instance();
  manager.refresh_mood_map();
  // The map arrives in the background. The wait only passes the time; the check after it fails if
  // the map never came.
  testing::wait_until([&] { return manager.generation() >= 2; }, std::chrono::seconds(30));
  ASSERT_EQ(manager.generation(), 2);
  drain_queue();
  EXPECT_TRUE(exists(map_file_));

  // Registers the source with the history for the whole process, so it is undone at the end of the
  // test.
  smart_shuffle_music_source::install();
  {
    music_history history(1);
    std::vector<std::int64_t> rows = {id_["a"], id_["b"], id_["c"], id_["d"], id_["e"]};
    // The last argument is the clicked row counted from 0, so row 2 is c. Five rows are handed in,
    // yet the source holds 3 songs, those of the mood of c.
    history.set_source(2, mskList,
                       std::shared_ptr<song_collection>(
                           collections_manager::instance().songs_with_ids(rows).release()),
                       2);
    EXPECT_EQ(history.current().id, id_["c"]);
    EXPECT_EQ(history.source_name(), "smart shuffle");
    EXPECT_EQ(history.source_size(), 3);
    std::set<std::int64_t> rest;
    while (history.next("similar", true)) rest.insert(history.current().id);
    // The seed c has been played already, and d and e lie outside its mood, so only a and b
    // remain.
    EXPECT_EQ(rest, ids({"a", "b"}));
  }
  // Later tests must not inherit the factory. The block above has already ended the history that
  // used it.
  music_history::set_smart_source_factory(nullptr);
}

}  // namespace
}  // namespace core2
