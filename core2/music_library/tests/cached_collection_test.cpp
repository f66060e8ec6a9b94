#include "music_library/cached_collection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "music_library/collection_queries.h"
#include "music_library/tests/library_fixture.h"
#include "utils/log.h"

namespace core2 {
namespace {

class CachedCollectionTest : public testing::library_fixture {};

// The window a load gives and the reload rule around it.
TEST_F(CachedCollectionTest, WindowsAndTheReloadRule) {
  many_songs(1000);
  auto songs = library->all_songs(mode_every_row);
  ASSERT_EQ(songs->count(), 1000u);
  EXPECT_EQ(songs->window_start(), 0u);  // the builder loaded the first window
  EXPECT_EQ(songs->size(), 100);

  struct load_case {
    std::uint32_t index;
    std::uint32_t start;
    std::uint32_t end;
  } const loads[] = {{0, 0, 100}, {49, 0, 100}, {50, 0, 100}, {51, 1, 101}, {980, 930, 1000}};
  for (const load_case& c : loads) {
    ASSERT_TRUE(songs->load(c.index)) << c.index;
    EXPECT_EQ(songs->window_start(), c.start) << c.index;
    EXPECT_EQ(songs->window_start() + songs->size(), c.end) << c.index;
    song_metadata first;
    ASSERT_TRUE(songs->get(c.start, first, false));
    EXPECT_EQ(static_cast<std::uint32_t>(first.id), songs->id_at(c.start));
    EXPECT_EQ(first.title,
              "t" + std::string(6 - std::to_string(c.start).size(), '0') + std::to_string(c.start));
    song_metadata outside;
    EXPECT_FALSE(songs->get(c.end, outside, false)) << c.index;
    EXPECT_EQ(outside.id, 0);  // left unchanged
  }

  struct rule_case {
    std::uint32_t load_at;  // gives the window
    std::uint32_t index;
    bool reload;
  } const rules[] = {
      {0, 10, false},                        // first quarter, but nothing before the window
      {0, 80, true},                         // r = 0.80, rows follow
      {0, 75, false},                        // r = 0.75 exactly
      {0, 100, true},                        // beyond the window
      {250, 199, true},  {250, 224, true},   // r = 0.24, rows before
      {250, 225, false}, {980, 999, false},  // last quarter at the end of the list
  };
  for (const rule_case& c : rules) {
    ASSERT_TRUE(songs->load(c.load_at));
    EXPECT_EQ(songs->needs_reload(c.index), c.reload) << c.load_at << " " << c.index;
  }
}

// 120 ids, a view asks for row 110 outside the window [0, 100): the refresh
// thread moves the window to [60, 120) and announces it.
TEST_F(CachedCollectionTest, RequestedRowIsLoadedByTheRefreshThread) {
  many_songs(120);
  testing::update_recorder updates;
  updates.attach();
  auto songs = library->all_songs(mode_every_row);
  song_metadata row;
  EXPECT_FALSE(songs->get(110, row, true));
  ASSERT_TRUE(updates.wait_for({songs.get(), true}));
  EXPECT_EQ(songs->window_start(), 60u);
  EXPECT_EQ(songs->size(), 60);
  EXPECT_TRUE(songs->get(110, row, true));
  EXPECT_EQ(row.title, "t000110");
  EXPECT_FALSE(songs->needs_reload(119));
  // Beyond the end: nothing, nothing queued.
  EXPECT_FALSE(songs->get(121, row, true));
}

// A view paints its row count while the refresh thread loads a window
// under the collection's lock (a genre's window can take tens of
// milliseconds during an import): the count does not wait for it.
TEST_F(CachedCollectionTest, CountDoesNotWaitForTheCollectionsLock) {
  many_songs(30);
  auto songs = library->all_songs(mode_every_row);
  ASSERT_EQ(songs->count(), 30u);
  // The lock the refresh thread holds across a load.
  struct lock_of : cached_collection_base {
    static ::core2::mutex& of(cached_collection_base& c) { return c.*(&lock_of::_lock); }
  };
  std::promise<void> held, release;
  std::thread loader([&] {
    mutex_guard guard(lock_of::of(*songs));
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto counting = std::async(std::launch::async, [&] { return songs->count(); });
  const bool answered = counting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  loader.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(counting.get(), 30u);
}

TEST_F(CachedCollectionTest, EmptyCollection) {
  auto songs = library->all_songs(mode_every_row);
  EXPECT_EQ(songs->count(), 0u);
  EXPECT_TRUE(songs->load(0));
  EXPECT_EQ(songs->size(), 0);
  song_metadata row;
  EXPECT_FALSE(songs->get(0, row, false));
  EXPECT_EQ(songs->id_at(0), 0u);
  EXPECT_EQ(songs->entry_at(3), std::make_pair(0u, 0u));
}

// A song deleted after a given-id list was made drops out at the next load.
TEST_F(CachedCollectionTest, GivenIdsLoseDeletedSongs) {
  const std::int64_t a = song({"a"}), b = song({"b"}), c = song({"c"});
  auto songs = library->songs_with_ids({c, b, a});
  EXPECT_EQ(songs->count(), 3u);
  EXPECT_EQ(songs->size(), 0);  // nothing loaded yet
  exec({"DELETE FROM songs WHERE song_id = ?", {b}});
  EXPECT_FALSE(songs->load(0));
  EXPECT_EQ(ids_of(*songs), (std::vector<std::int64_t>{c, a}));
  EXPECT_TRUE(songs->load(0));
  song_metadata row;
  ASSERT_TRUE(songs->get(1, row, false));
  EXPECT_EQ(row.title, "a");
}

TEST_F(CachedCollectionTest, CloneHasTheRowQueryButNoIds) {
  many_songs(500);
  auto songs = library->all_songs(mode_every_row);
  std::unique_ptr<cached_collection_base> copy(songs->clone());
  EXPECT_EQ(copy->kind(), 0);
  EXPECT_EQ(copy->count(), 0u);
  EXPECT_EQ(copy->set_query_with_ids({songs->id_at(7), songs->id_at(3)}), 2u);
  ASSERT_TRUE(copy->load(0));
  song_metadata row;
  ASSERT_TRUE(static_cast<song_collection&>(*copy).get(0, row, false));
  EXPECT_EQ(row.title, "t000007");
  copy->requery();  // keeps exactly these ids
  EXPECT_EQ(copy->count(), 2u);
}

// The same song at two positions of a playlist: one result row fills both.
TEST_F(CachedCollectionTest, SongTwiceInAPlaylist) {
  const std::int64_t x = song({"x"}), y = song({"y"});
  const std::int64_t list = playlist("twice");
  entry(list, x, 0);
  entry(list, y, 1);
  entry(list, x, 2);
  auto songs = library->playlist_songs(list, mode_every_row);
  ASSERT_EQ(songs->count(), 3u);
  EXPECT_EQ(songs->entry_at(2), std::make_pair(static_cast<std::uint32_t>(x), 2u));
  song_metadata first, third;
  ASSERT_TRUE(songs->get(0, first, false));
  ASSERT_TRUE(songs->get(2, third, false));
  EXPECT_EQ(first.title, "x");
  EXPECT_EQ(third.title, "x");
  std::vector<song_metadata> list_songs;
  ASSERT_TRUE(library->playlist_song_list(list, list_songs));
  ASSERT_EQ(list_songs.size(), 3u);
  EXPECT_EQ(list_songs[2].id, x);
}

// A row query that cannot run (the database keeps failing) must neither
// spin the refresh thread nor hang the views: after a bounded number of
// attempts the window stays empty and the collection is announced as not
// recentred; the thread goes on serving others.
TEST_F(CachedCollectionTest, RefreshGivesUpOnAWindowThatNeverLoads) {
  many_songs(300);
  testing::update_recorder updates;
  updates.attach();
  ::testing::internal::CaptureStderr();
  enable_error_log();
  song_collection broken(1, "SELECT * FROM no_such_table", "", "song_id",
                         "SELECT song_id FROM songs", 0, 0, 100);
  EXPECT_EQ(broken.count(), 300u);
  song_metadata row;
  EXPECT_FALSE(broken.get(150, row, true));
  ASSERT_TRUE(updates.wait_for({&broken, false}));
  EXPECT_EQ(broken.size(), 0);
  auto good = library->all_songs(mode_every_row);
  EXPECT_FALSE(good->get(250, row, true));
  EXPECT_TRUE(updates.wait_for({good.get(), true}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no window of 100 rows around row 150"), std::string::npos) << log;
}

TEST_F(CachedCollectionTest, FailingIdQueryIsLoggedAndLeavesTheCollectionEmpty) {
  many_songs(10);
  ::testing::internal::CaptureStderr();
  enable_error_log();
  song_collection broken(1, collection_sql::song_select, "", "song_id",
                         "SELECT song_id FROM no_such_table", 0, 0, 100);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(broken.count(), 0u);
  EXPECT_NE(log.find("the id query failed"), std::string::npos) << log;
}

// Whether code outside the library can take a collection's lock itself.
template <typename T, typename = void>
struct lock_is_public : std::false_type {};
template <typename T>
struct lock_is_public<T, decltype(static_cast<void>(std::declval<T&>().mutex()))> : std::true_type {
};

// A caller that took a collection's lock and then asked for a window (the
// collections lock) would deadlock against the refresh thread, which takes
// them the other way round: the lock is not handed out.
TEST(CachedCollectionLock, IsNotHandedOut) {
  EXPECT_FALSE(lock_is_public<cached_collection_base>::value);
  EXPECT_FALSE(lock_is_public<song_collection>::value);
}

}  // namespace
}  // namespace core2
