// One thread scrolls through open collections with refresh requests while
// another applies change sets and builds and destroys collections that
// still have requests waiting. Run under ThreadSanitizer by `make tsan`:
// there must be no data race and no deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "music_library/collection_refresh.h"
#include "music_library/tests/library_fixture.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

class CollectionsStressTest : public testing::library_fixture {};

TEST_F(CollectionsStressTest, ScrollWhileChangingAndDestroying) {
  many_songs(2000);
  exec("INSERT INTO playlists (playlist_name) VALUES ('p')");
  exec("INSERT INTO playlist_songs SELECT 1, song_id, song_id - 1 FROM songs WHERE song_id <= 500");
  std::atomic<int> updates{0};
  auto connection = library->connect_collection_updated(
      [&](cached_collection_base*, bool) { updates.fetch_add(1); });
  auto songs = library->all_songs(mode_every_row);
  auto listed = library->playlist_songs(1, mode_every_row);
  auto lists = library->playlists(1, true);
  std::atomic<bool> stop{false};

  auto scroller = std::async(std::launch::async, [&] {
    std::mt19937 random(1);
    int rounds = 0;
    while (!stop.load() || rounds < 200) {
      song_metadata m;
      songs->get(random() % 2001, m, true);
      listed->get(random() % 501, m, true);
      playlist_metadata p;
      lists->get(0, p, true);
      ++rounds;
    }
  });
  auto changer = std::async(std::launch::async, [&] {
    std::mt19937 random(2);
    for (int round = 0; round < 150; ++round) {
      collection_changes changes;
      changes.songs().insert(1 + random() % 2000);
      if (round % 10 == 0) changes.playlists().insert(round % 20 == 0 ? 0 : 1);
      library->on_objects_changed(changes);
      auto temporary = library->all_songs(mode_every_row);
      song_metadata m;
      temporary->get(1500, m, true);  // queued, then destroyed below
      std::unique_ptr<cached_collection_base> copy(songs->clone());
      copy->set_ids({1, 2, 3});
      if (round % 25 == 0) library->requery_collections(false);
    }
  });
  const auto deadline = std::chrono::seconds(120);
  if (changer.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock between change sets and the refresh thread";
    std::_Exit(1);
  }
  stop = true;
  if (scroller.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock between requests and the refresh thread";
    std::_Exit(1);
  }
  changer.get();
  scroller.get();
  EXPECT_GT(updates.load(), 0);
  EXPECT_EQ(songs->count(), 2000u);
  connection.disconnect();
}

// The title many_songs gives the song at `index` of the list by title.
std::string title_at(std::uint32_t index) {
  std::string digits = std::to_string(index);
  return "t" + std::string(6 - digits.size(), '0') + digits;
}

// A view pages through two collections with refresh requests, so that the
// refresh thread loads their windows, while another thread re-queries them,
// replaces a given-id list with the same ids, loads windows of its own and
// reports library changes that re-query them on the re-query thread and on
// the reporting thread. The library does not change, so every row a page
// gets is the row of its index. Under ThreadSanitizer: no race, no
// deadlock.
TEST_F(CollectionsStressTest, PagesStayRightWhileTheRefreshAndARequeryRunTogether) {
  constexpr std::uint32_t kSongs = 1000;
  many_songs(kSongs);
  auto songs = library->all_songs(mode_every_row);
  std::vector<std::int64_t> reversed;
  for (std::uint32_t i = kSongs; i-- > 0;) reversed.push_back(songs->id_at(i));
  auto given = library->songs_with_ids(reversed);
  std::atomic<bool> requeries_done{false}, stop{false};
  std::atomic<int> rows_got{0}, wrong_rows{0};

  auto pager = std::async(std::launch::async, [&] {
    std::mt19937 random(3);
    while (!stop.load()) {
      const std::uint32_t index = random() % kSongs;
      song_metadata m;
      if (songs->get(index, m, true)) {
        rows_got.fetch_add(1);
        if (m.title != title_at(index)) wrong_rows.fetch_add(1);
      }
      if (given->get(index, m, true)) {
        rows_got.fetch_add(1);
        if (m.title != title_at(kSongs - 1 - index)) wrong_rows.fetch_add(1);
      }
    }
  });
  auto requerier = std::async(std::launch::async, [&] {
    for (int round = 0; round < 60; ++round) {
      songs->requery();
      given->set_ids(reversed);
      given->requery();
      EXPECT_TRUE(songs->load((round * 97) % kSongs));
      if (round % 3 == 0) library->requery_collections(false);
      if (round % 5 == 0) {
        collection_changes changes;
        changes.songs().insert(0);
        library->on_objects_changed(changes);
      }
    }
    requeries_done = true;
  });
  const bool finished = testing::wait_until(
      [&] { return requeries_done.load() && rows_got.load() >= 500; }, std::chrono::seconds(60));
  stop = true;
  if (!finished || pager.wait_for(std::chrono::seconds(60)) != std::future_status::ready ||
      requerier.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock between paging, re-queries and the refresh thread";
    std::_Exit(1);
  }
  pager.get();
  requerier.get();
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  EXPECT_EQ(wrong_rows.load(), 0) << "of " << rows_got.load();
  EXPECT_EQ(songs->count(), kSongs);
  EXPECT_EQ(given->count(), kSongs);
}

}  // namespace
}  // namespace core2
