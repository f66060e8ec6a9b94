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
#include <thread>
#include <vector>

#include "music_library/tests/library_fixture.h"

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

}  // namespace
}  // namespace core2
