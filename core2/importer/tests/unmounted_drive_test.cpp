// Songs on a drive that is not attached stay in the library: the import
// remembers the mount points that hold its songs, and the library cleaner
// keeps the songs under one that is not mounted, wherever it is mounted
// (here a folder of the test's own, in no fstab and under no /media).
//
// The cases mount file systems, so the process enters a private mount
// namespace (a user namespace too when it is not root) before any thread
// starts; where the system refuses namespaces the cases exit with 77,
// which the test runner reports as skipped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "utils/testing/case_per_process.h"
#include "utils/testing/skip_report.h"
#include "utils/testing/wait_until.h"

namespace {

bool g_namespace = false;

bool write_text(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.close();
  return !out.fail();
}

// A private mount namespace for this process; false where it is refused.
bool enter_mount_namespace() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Nothing mounted here reaches the system's namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using std::chrono::milliseconds;

class UnmountedDriveTest : public testing::started_library {
 protected:
  void SetUp() override {
    if (!g_namespace) {
      std::printf("mount namespaces are refused here: skipped\n");
      std::exit(77);
    }
    started_library::SetUp();
    testing::set_reader_settings((dir_.path() / "artworks").string());
    settings_store::instance().set_string(settings_keys::recently_added_playlist_name,
                                          "Recently Added", false);
    drive_ = (dir_.path() / "drive").string();
    fs::create_directories(drive_);
    ASSERT_EQ(::mount("none", drive_.c_str(), "tmpfs", 0, "size=8m"), 0);
    mounted_ = true;
  }
  void TearDown() override {
    importer_manager::instance().shutdown();
    async_queue::instance().stop();
    if (mounted_) ::umount(drive_.c_str());
  }

  // Copies of the MP3 seed at `paths`, by streams: a copy from another
  // file system may be refused.
  static void write_songs(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      std::ifstream in(testing::seed_path("mp3"), std::ios::binary);
      std::ofstream(path, std::ios::binary) << in.rdbuf();
    }
  }

  // Imports `roots` and waits until the import's follow-up has ended with
  // a clean-up, which gives the import's blocker back.
  void import_and_settle(std::vector<std::string> roots) {
    ASSERT_NO_FATAL_FAILURE(testing::import_once(std::move(roots)));
    ASSERT_TRUE(settled());
  }

  void unplug() {
    ASSERT_EQ(::umount(drive_.c_str()), 0);
    mounted_ = false;
  }

  // One clean-up of the library, to its end.
  bool clean() {
    sync_blocker(sync_blocker::taking::always).leave_to_pass();
    cleaner::instance().start(didDefault);
    return settled();
  }

  static bool settled() {
    synchronization_manager& sync = synchronization_manager::instance();
    return testing::wait_until(
        [&] { return sync.is_sync_allowed() && cleaner::instance().is_idle(); });
  }

  std::string drive_;
  bool mounted_ = false;
};

TEST_F(UnmountedDriveTest, SongsOfADriveNotAttachedAreKept) {
  const std::string on_drive = drive_ + "/song.mp3";
  const std::string attached = (dir_.path() / "music").string();
  fs::create_directories(attached);
  write_songs({on_drive, attached + "/gone.mp3", attached + "/kept.mp3"});
  // The import's follow-up ends with a clean-up (no handler yet).
  ASSERT_NO_FATAL_FAILURE(import_and_settle({drive_, attached}));
  ASSERT_EQ(number("SELECT COUNT(*) FROM songs"), 3);
  EXPECT_NE(settings_store::instance().get_string(settings_keys::song_mount_points).find(drive_),
            std::string::npos);

  ASSERT_NO_FATAL_FAILURE(unplug());
  fs::remove(attached + "/gone.mp3");
  file_cleaner files;
  const cleaner::handler_registration files_registered(files);
  ASSERT_TRUE(clean());

  EXPECT_EQ(texts("SELECT song_filename FROM songs ORDER BY song_filename"),
            (std::vector<std::string>{on_drive, attached + "/kept.mp3"}));
  cleaner::instance().stop();
}

// A library imported before mount points were remembered, whose drive is
// not attached at the first clean-up of this version: the drive's songs
// stay. Once the drive is seen again its mount point is remembered, and
// its songs stay through the next absence too; a song really deleted from
// a present folder goes.
TEST_F(UnmountedDriveTest, SongsOfAnOlderLibraryOnADriveNotAttachedAreKept) {
  const std::string on_drive = drive_ + "/album/song.mp3";
  const std::string attached = (dir_.path() / "music").string();
  fs::create_directories(attached);
  fs::create_directories(drive_ + "/album");
  write_songs({on_drive, attached + "/gone.mp3", attached + "/kept.mp3"});
  ASSERT_NO_FATAL_FAILURE(import_and_settle({drive_, attached}));
  ASSERT_EQ(number("SELECT COUNT(*) FROM songs"), 3);
  // What the older version left: no mount point remembered, none learned.
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::song_mount_points, "", true);
  settings.set_string(settings_keys::song_mount_points_learned, "", true);

  ASSERT_NO_FATAL_FAILURE(unplug());
  fs::remove(attached + "/gone.mp3");
  file_cleaner files;
  const cleaner::handler_registration files_registered(files);
  ASSERT_TRUE(clean());
  EXPECT_EQ(texts("SELECT song_filename FROM songs ORDER BY song_filename"),
            (std::vector<std::string>{on_drive, attached + "/kept.mp3"}));
  EXPECT_EQ(settings.get_string(settings_keys::song_folders_unseen), drive_ + "/album\n");

  // The drive is back: seen, its mount point remembered.
  ASSERT_EQ(::mount("none", drive_.c_str(), "tmpfs", 0, "size=8m"), 0);
  mounted_ = true;
  fs::create_directories(drive_ + "/album");
  write_songs({on_drive});
  ASSERT_TRUE(clean());
  EXPECT_EQ(settings.get_string(settings_keys::song_folders_unseen), "");
  EXPECT_EQ(settings.get_string(settings_keys::song_mount_points), drive_ + "\n");

  // Gone again: still kept, now by its mount point.
  ASSERT_NO_FATAL_FAILURE(unplug());
  ASSERT_TRUE(clean());
  EXPECT_EQ(texts("SELECT song_filename FROM songs ORDER BY song_filename"),
            (std::vector<std::string>{on_drive, attached + "/kept.mp3"}));
  cleaner::instance().stop();
}

}  // namespace
}  // namespace core2

int main(int argc, char** argv) {
  // Before any thread: a namespace entered later would hold this thread
  // only.
  g_namespace = enter_mount_namespace();
  ::testing::InitGoogleTest(&argc, argv);
  core2::testing::report_skips();
  // The cases' children are forked in the namespace.
  return core2::testing::run_each_case_in_its_own_process(
      [] { return core2::testing::run_all_tests(); });
}
