// The playlists tab while the music folder is away: a playlist "Mine" of
// five songs is open; the folder is renamed away and the core does what a
// start does (an import of the music folder with the clean-up after it,
// and the clean-up of the upload check), with the program's file handler
// registered; "Mine" still shows its five songs and the library keeps every
// song. The folder comes back and the same work finds everything in place.
// Grabs: missing_folder_{before,absent,back}.png.
#include <gtest/gtest.h>

#include <QDir>
#include <memory>
#include <string>
#include <vector>

#include "core/database_id.h"
#include "core_facade/cleaner.h"
#include "core_facade/file_cleaner.h"
#include "double_view.h"
#include "drag_drop_list_view.h"
#include "gui_test.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "playlists_fixture.h"
#include "playlists_view.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"

namespace {

class MissingFolderJourney : public PlaylistsFixture {
 protected:
  void TearDown() override {
    view_.reset();
    PlaylistsFixture::TearDown();
  }

  // An import of the music folder as the program's start makes it, then
  // the clean-up the upload check starts; each clean-up gives its sync
  // blocker back when it ends.
  void startsWork() {
    gui_test::CallRecorder<int, int> done;
    core2::importer_manager& importers = core2::importer_manager::instance();
    importers.add_source(core2::iidDirectory,
                         std::unique_ptr<core2::media_source>(new core2::directories_tree_source(
                             {home_->musicFolder().toStdString()}, 100, {})));
    importers.start_importer(
        core2::iidDirectory, [](int) {}, done.slot());
    ASSERT_TRUE(done.waitFor(1));
    ASSERT_TRUE(settled());
    // The upload check leaves its blocker to the clean-up that ends it.
    core2::sync_blocker(core2::sync_blocker::taking::always).leave_to_pass();
    core2::cleaner::instance().start(core2::didDefault);
    ASSERT_TRUE(settled());
  }
  static bool settled() {
    return gui_test::waitUntil([] {
      return core2::synchronization_manager::instance().is_sync_allowed() &&
             core2::cleaner::instance().is_idle();
    });
  }
  // The rows "Mine" shows once the tab has been told of a change.
  int mineRows() {
    const QAbstractItemModel* model = view_->rightSongList()->model();
    EXPECT_TRUE(waitForRows(model, 5));
    return model->rowCount();
  }

  std::unique_ptr<PlaylistsView> view_;
};

TEST_F(MissingFolderJourney, ThePlaylistAndTheLibraryStayWhileTheMusicFolderIsAway) {
  core2::file_cleaner files;
  const core2::cleaner::handler_registration registered(files);
  std::vector<std::int64_t> songs;
  for (int i = 1; i <= 5; ++i) songs.push_back(songId("Song 0" + std::to_string(i)));
  const std::int64_t mine = playlist("Mine", 0, songs);
  view_ = std::make_unique<PlaylistsView>();
  view_->resize(1000, 600);
  ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  ASSERT_TRUE(gui_test::waitUntil([&] { return view_->openPlaylistId() == mine; }));
  ASSERT_EQ(mineRows(), 5);
  gui_test::saveGrab(view_.get(), "missing_folder_before");

  const QString music = home_->musicFolder();
  ASSERT_TRUE(QDir().rename(music, music + QStringLiteral(".away")));
  ASSERT_NO_FATAL_FAILURE(startsWork());
  EXPECT_EQ(core_->songCount(), kSongs);
  EXPECT_EQ(selectInt("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL"), 0);
  EXPECT_EQ(entries(mine), songs);
  EXPECT_EQ(mineRows(), 5);
  gui_test::saveGrab(view_.get(), "missing_folder_absent");

  ASSERT_TRUE(QDir().rename(music + QStringLiteral(".away"), music));
  ASSERT_NO_FATAL_FAILURE(startsWork());
  EXPECT_EQ(core_->songCount(), kSongs);
  EXPECT_EQ(entries(mine), songs);
  EXPECT_EQ(mineRows(), 5);
  gui_test::saveGrab(view_.get(), "missing_folder_back");
}

}  // namespace
