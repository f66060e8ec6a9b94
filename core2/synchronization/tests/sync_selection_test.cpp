#include "synchronization/sync_selection.h"

#include <gtest/gtest.h>

#include "core/testing/started_library.h"

namespace core2 {
namespace {

using SyncSelectionTest = testing::started_library;

TEST_F(SyncSelectionTest, SelectedObjectsByKind) {
  exec(
      "INSERT INTO object_flags VALUES (1, 10, 1), (1, 11, 2), (3, 20, 2), (4, 30, 1), "
      "(4, 31, 8), (5, 40, 1), (6, 50, 1), (2, 60, 1)");
  struct row {
    std::int64_t id;
    int type;
    bool selected;
  } const cases[] = {
      {10, sync_item_playlist, true},   // bit 1 set
      {11, sync_item_playlist, false},  // another bit only
      {12, sync_item_playlist, false},  // no row
      {20, sync_item_song, true},       // a song counts when its flags are not 0
      {10, sync_item_song, false},      // the playlist's row is not a song's
      {30, sync_item_album, true},
      {31, sync_item_album, false},
      {40, sync_item_artist, true},
      {50, sync_item_genre, true},
      {60, 2, false},  // not a kind of the selection
  };
  for (const row& c : cases)
    EXPECT_EQ(is_selected_for_sync(c.id, c.type), c.selected) << c.id << " kind " << c.type;
}

}  // namespace
}  // namespace core2
