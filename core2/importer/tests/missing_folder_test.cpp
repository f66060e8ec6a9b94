// A music folder that cannot be listed is absent, not empty: a start (an
// import of the folder and the clean-up after it, and the clean-up the
// upload check starts) while it is renamed away, replaced by a dangling
// link, or an empty mount point deletes no song, moves none to
// "notavailable" and takes none out of a playlist; all are there when the
// folder is back. A file the user deleted inside a folder that is there
// still goes, with its playlist entry. The real importer, the real cleaner
// and its file handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "core_facade/cleaner.h"
#include "core_facade/file_cleaner.h"
#include "importer/directory_importer.h"
#include "importer/importer_manager.h"
#include "importer/tests/import_once.h"
#include "importer/tests/tag_fixture.h"
#include "music_library/playlists.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/upload_listener.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

// How the music folder is absent for one start.
enum class absence { renamed_away, dangling_link, empty_mount_point };

struct absence_case {
  absence kind;
  bool logged_in;  // vanished songs move to "notavailable" instead of going
  const char* name;
};

class MissingFolderTest : public testing::started_library,
                          public ::testing::WithParamInterface<absence_case> {
 protected:
  static constexpr int kSongs = 8;

  void SetUp() override {
    started_library::SetUp();
    importer_manager::instance().set_listener(&cleaner::instance());
    upload_listener::slot().set(&cleaner::instance());
    testing::set_reader_settings((dir_.path() / "artworks").string());
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::recently_added_playlist_name, "Recently Added", false);
    s.set_bool(settings_keys::is_logged_account, GetParam().logged_in, false);
    music_ = (dir_.path() / "Music").string();
    // Two albums of four songs.
    for (int i = 0; i < kSongs; ++i) {
      const fs::path album = fs::path(music_) / "Artist" / ("Album" + std::to_string(i / 4));
      fs::create_directories(album);
      fs::copy_file(testing::seed_path("mp3"), album / ("song" + std::to_string(i) + ".mp3"));
    }
  }
  void TearDown() override {
    importer_manager::instance().shutdown();
    async_queue::instance().stop();
    cleaner::instance().stop();
    importer_manager::instance().set_listener(nullptr);
    upload_listener::slot().set(nullptr);
  }

  // What a start does with the library: an import of the music folder,
  // which ends with a clean-up, then the clean-up of the upload check.
  void start_once() {
    ASSERT_NO_FATAL_FAILURE(testing::import_once({music_}));
    ASSERT_TRUE(settled());
    // The upload check leaves its blocker to the clean-up that ends it.
    sync_blocker(sync_blocker::taking::always).leave_to_pass();
    cleaner::instance().start(didDefault);
    ASSERT_TRUE(settled());
  }
  // The import's or the upload check's blocker comes back when its
  // clean-up ends.
  static bool settled() {
    synchronization_manager& sync = synchronization_manager::instance();
    return testing::wait_until(
        [&] { return sync.is_sync_allowed() && cleaner::instance().is_idle(); });
  }

  // "Mine": song0 to song4 (all of Album0, one of Album1).
  void make_playlist() {
    exec("INSERT INTO playlists (playlist_name) VALUES ('Mine')");
    exec(
        "INSERT INTO playlist_songs (pls_playlist_id, pls_song_id, pls_song_order) SELECT "
        "(SELECT playlist_id FROM playlists WHERE playlist_name = 'Mine'), song_id, ROW_NUMBER() "
        "OVER (ORDER BY song_filename) - 1 FROM songs WHERE song_filename GLOB '*/song[0-4].mp3'");
    ASSERT_TRUE(update_playlist_counts(db(), 0));
  }
  // Local songs, songs moved to a sync point, entries of "Mine" and its
  // count.
  std::vector<std::int64_t> counts() {
    return {number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NULL"),
            number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL"),
            number("SELECT COUNT(*) FROM playlist_songs JOIN playlists ON pls_playlist_id = "
                   "playlist_id WHERE playlist_name = 'Mine'"),
            number("SELECT playlist_song_count FROM playlists WHERE playlist_name = 'Mine'")};
  }

  void make_absent() {
    const std::string away = music_ + ".away";
    fs::rename(music_, away);
    switch (GetParam().kind) {
      case absence::renamed_away:
        break;
      case absence::dangling_link:
        fs::create_symlink(dir_.path() / "nowhere", music_);
        break;
      case absence::empty_mount_point:
        fs::create_directory(music_);
        break;
    }
  }
  void bring_back() {
    fs::remove(music_);
    fs::rename(music_ + ".away", music_);
  }

  std::string music_;
};

TEST_P(MissingFolderTest, AStartWithoutTheFolderKeepsEverySongAndEntry) {
  file_cleaner files;
  const cleaner::handler_registration registered(files);
  ASSERT_NO_FATAL_FAILURE(start_once());
  ASSERT_EQ(number("SELECT COUNT(*) FROM songs"), kSongs);
  ASSERT_NO_FATAL_FAILURE(make_playlist());
  const std::vector<std::int64_t> before = {kSongs, 0, 5, 5};
  ASSERT_EQ(counts(), before);

  make_absent();
  ASSERT_NO_FATAL_FAILURE(start_once());
  EXPECT_EQ(counts(), before) << "while the folder is absent";

  bring_back();
  ASSERT_NO_FATAL_FAILURE(start_once());
  EXPECT_EQ(counts(), before) << "once it is back";

  // A song deleted by the user inside the folder that is there still
  // goes, and so do the songs of an album folder deleted whole; the
  // entries of the gone songs leave "Mine".
  fs::remove(fs::path(music_) / "Artist" / "Album0" / "song0.mp3");
  fs::remove_all(fs::path(music_) / "Artist" / "Album1");
  ASSERT_NO_FATAL_FAILURE(start_once());
  if (GetParam().logged_in) {
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{kSongs - 5, 5, 5, 5}));
  } else {
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{kSongs - 5, 0, 3, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Absences, MissingFolderTest,
    ::testing::Values(absence_case{absence::renamed_away, false, "RenamedAway"},
                      absence_case{absence::dangling_link, false, "DanglingLink"},
                      absence_case{absence::empty_mount_point, false, "EmptyMountPoint"},
                      absence_case{absence::renamed_away, true, "RenamedAwayLoggedIn"},
                      absence_case{absence::dangling_link, true, "DanglingLinkLoggedIn"}),
    [](const ::testing::TestParamInfo<absence_case>& info) { return info.param.name; });

}  // namespace
}  // namespace core2
