/*
 * Checks how selecting a playlist, song, album, artist or genre is recorded in object_flags, and
 * what deselecting does to songs and their files. The first test writes rows by hand and asks
 * is_selected_for_sync about them. The others drive apply_sync_selection on a small library built
 * by the fixture, then read back the table, the song rows, the disk and the ids gathered from the
 * songs-changed signal. For a song the flags value is a count of selected playlists holding it.
 */
#include "synchronization/sync_selection.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <set>

#include "core/testing/started_library.h"
#include "synchronization/sync_item_command.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

using SyncSelectionTest = testing::started_library;

TEST_F(SyncSelectionTest, SelectedObjectsByKind) {
  // Values are object type, row id, flags: (4, 31, 8) is album 31 with flags 8, which lacks bit 1
  // and so reads as not selected.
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

// A playlist with a remote song A and a local song B, and a song C that
// was fetched from the device "owner" into the peer folder (local now, its
// const_songs copy still remote).
class SelectionChangeTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    settings_store::instance().set_string(settings_keys::p2p_path, dir_.path().string(), false);
    // Has to come before the const_songs update below, whose subquery looks up the sync point
    // 'owner'; without that row it would yield NULL and C's copy would not be remote.
    a_ = add_song("a.mp3", "owner");
    b_ = add_song("b.mp3");
    received_ = (dir_.path() / "HARMOVANTAc.mp3").string();
    std::ofstream(received_) << "audio";
    c_ = add_song(received_);
    exec(
        {"UPDATE const_songs SET song_sp_id = (SELECT sp_id FROM sync_points WHERE sp_name = "
         "'owner'), song_filename = 'c-on-owner.mp3' WHERE song_id = ?",
         {c_}});
    // The tests address these two as playlists 1 and 2; only the first gets songs here.
    exec("INSERT INTO playlists (playlist_name) VALUES ('p'), ('q')");
    for (std::int64_t song : {a_, b_, c_})
      exec({"INSERT INTO playlist_songs VALUES (1, ?, ?)", {song, song}});
    // Connected last, so changed_ holds only ids signalled after the setup. Being a set, it merges
    // repeated signals.
    connection_ = synchronization_manager::instance().connect_songs_changed(
        [this](const std::set<std::int64_t>& ids) { changed_.insert(ids.begin(), ids.end()); });
  }
  // One "type:rowid=flags" text per row, such as "3:7=2" for song 7 counted twice. The numeric
  // ordering makes whole-list comparisons repeatable.
  std::vector<std::string> flags() {
    return texts(
        "SELECT objflags_object_type || ':' || objflags_rowid || '=' || objflags_flags FROM "
        "object_flags ORDER BY objflags_object_type, objflags_rowid");
  }
  bool has_flag(const std::string& f) {
    const std::vector<std::string> all = flags();
    return std::find(all.begin(), all.end(), f) != all.end();
  }
  std::string flag(int type, std::int64_t id, std::int64_t value) {
    return std::to_string(type) + ":" + std::to_string(id) + "=" + std::to_string(value);
  }

  std::int64_t a_ = 0, b_ = 0, c_ = 0;
  std::string received_;
  std::set<std::int64_t> changed_;
  // Declared after changed_, so it is destroyed first and the slot can't write to a set that is
  // already gone.
  boost::signals2::scoped_connection connection_;
};

TEST_F(SelectionChangeTest, SelectCountsTheSongsAndDeselectUncountsThem) {
  apply_sync_selection(1, true, sync_item_playlist);
  apply_sync_selection(1, true, sync_item_playlist);  // already selected: stops at once
  // A second count would show here as 2 for each song. After the deselection the rows are gone,
  // not left at 0.
  EXPECT_EQ(flags(), (std::vector<std::string>{flag(1, 1, 1), flag(3, a_, 1), flag(3, b_, 1),
                                               flag(3, c_, 1)}));
  apply_sync_selection(1, false, sync_item_playlist);
  EXPECT_TRUE(flags().empty());
}

// A selection the library refuses to store counts no song: the change is
// rolled back with the refusal's own reason.
TEST_F(SelectionChangeTest, ARefusedSelectionCountsNoSongAndTheLogTellsWhy) {
  // Refuses only the playlist's own row (type 1). Song rows would still be accepted, so an empty
  // table shows that no count was kept. ABORT undoes just the failing statement, not earlier ones
  // in the transaction.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON object_flags WHEN new.objflags_object_type = 1 "
      "BEGIN SELECT RAISE(ABORT, 'selections are closed'); END");
  enable_error_log();
  ::testing::internal::CaptureStderr();
  apply_sync_selection(1, true, sync_item_playlist);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(flags().empty()) << ::testing::PrintToString(flags());
  EXPECT_NE(log.find("selections are closed"), std::string::npos) << log;
}

TEST_F(SelectionChangeTest, DeselectMakesAFetchedSongRemoteAgain) {
  apply_sync_selection(1, true, sync_item_playlist);
  apply_sync_selection(1, false, sync_item_playlist);
  // All three counts fall from 1 to 0, yet only C is reported: A was remote already and B has no
  // remote copy to return to.
  EXPECT_EQ(changed_, std::set<std::int64_t>{c_});
  EXPECT_EQ(
      texts({"SELECT song_filename || ' ' || (song_sp_id IS NOT NULL) FROM songs WHERE song_id = ?",
             {c_}}),
      std::vector<std::string>{"c-on-owner.mp3 1"});
  EXPECT_FALSE(boost::filesystem::exists(received_));
  // A stays remote, B stays local with its file name.
  EXPECT_EQ(texts({"SELECT song_filename FROM songs WHERE song_id = ?", {b_}}),
            std::vector<std::string>{"b.mp3"});
}

TEST_F(SelectionChangeTest, SongStillSelectedElsewhereKeepsItsFile) {
  // Added before either selection, so C is counted by both playlists: 1, then 2, then back to 1
  // when playlist 1 is deselected. Above 0 it keeps its file and no change is signalled.
  exec({"INSERT INTO playlist_songs VALUES (2, ?, 0)", {c_}});
  apply_sync_selection(1, true, sync_item_playlist);
  apply_sync_selection(2, true, sync_item_playlist);
  EXPECT_TRUE(has_flag(flag(3, c_, 2))) << ::testing::PrintToString(flags());
  apply_sync_selection(1, false, sync_item_playlist);
  EXPECT_TRUE(has_flag(flag(3, c_, 1))) << ::testing::PrintToString(flags());
  EXPECT_TRUE(changed_.empty());
  EXPECT_TRUE(boost::filesystem::exists(received_));
}

TEST_F(SelectionChangeTest, FileOutsideThePeerFolderIsNotDeleted) {
  const std::string elsewhere = (dir_.path() / "mine" / "c.mp3").string();
  boost::filesystem::create_directories(dir_.path() / "mine");
  std::ofstream(elsewhere) << "audio";
  // Only the songs row moves to the new path; the const_songs copy stays remote, so C still turns
  // remote and is reported although its file is kept.
  exec({"UPDATE songs SET song_filename = ? WHERE song_id = ?", {elsewhere, c_}});
  apply_sync_selection(1, true, sync_item_playlist);
  apply_sync_selection(1, false, sync_item_playlist);
  EXPECT_EQ(changed_, std::set<std::int64_t>{c_});
  EXPECT_TRUE(boost::filesystem::exists(elsewhere));
}

}  // namespace
}  // namespace core2
