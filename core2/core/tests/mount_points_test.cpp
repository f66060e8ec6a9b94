// The song mount points a cleaner learns and an importer remembers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/mount_table.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"
#include "utils/testing/worker_gate.h"

namespace core2 {
namespace {

// A mount point of this process other than "/", or "" when it has none.
std::string some_mount_point() {
  const mount_table table = mount_table::current();
  for (const std::string& point : table.mounted())
    if (point != "/" && point.find('\n') == std::string::npos) return point;
  return std::string();
}

// While the cleaner's learning reads the library's song files (held here
// by the test), an importer remembering the mount points of its folders
// goes through: the learning holds no lock across the song files.
TEST(SongMountPointsTest, RememberingGoesThroughWhileTheSongFilesAreRead) {
  testing::temp_dir dir;
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::db_file_name, dir.file("harmovanta.db"), false);
  const std::string point = some_mount_point();
  if (point.empty()) GTEST_SKIP() << "no mount point other than / in this process";

  testing::worker_gate held;
  std::thread learning;
  held.close([&](std::function<void()> blocker) {
    learning = std::thread([&dir, blocker] {
      learn_song_mount_points([&dir, blocker](std::vector<std::string>& files) {
        blocker();
        files = {dir.file("gone/a.mp3")};
        return true;
      });
    });
  });

  std::atomic<bool> remembered{false};
  std::thread remembering([&] {
    remember_song_mount_points({point});
    remembered = true;
  });
  const bool went_through =
      testing::wait_until([&] { return remembered.load(); }, std::chrono::milliseconds(5000));
  held.open();
  learning.join();
  remembering.join();
  EXPECT_TRUE(went_through) << "remembering waited for the song files";
  // Both changes are kept.
  EXPECT_EQ(settings.get_string(settings_keys::song_mount_points), point + "\n");
  EXPECT_TRUE(settings.get_bool(settings_keys::song_mount_points_learned));
  EXPECT_EQ(settings.get_string(settings_keys::song_folders_unseen), dir.file("gone") + "\n");
}

// Song files that could not all be read teach nothing: the folder of a song
// not read would never be listed, and its songs would go while its drive
// is away. The files are asked for again at the next clean-up.
TEST(SongMountPointsTest, SongFilesNotReadAreAskedForAgain) {
  testing::temp_dir dir;
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::db_file_name, dir.file("harmovanta.db"), false);
  int asked = 0;
  learn_song_mount_points([&](std::vector<std::string>& files) {
    ++asked;
    files = {dir.file("gone/a.mp3")};  // the part read before the failure
    return false;
  });
  EXPECT_FALSE(settings.get_bool(settings_keys::song_mount_points_learned));
  EXPECT_EQ(settings.get_string(settings_keys::song_folders_unseen), "");
  learn_song_mount_points([&](std::vector<std::string>& files) {
    ++asked;
    files = {dir.file("gone/a.mp3"), dir.file("away/b.mp3")};
    return true;
  });
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(settings.get_bool(settings_keys::song_mount_points_learned));
  EXPECT_EQ(settings.get_string(settings_keys::song_folders_unseen),
            dir.file("away") + "\n" + dir.file("gone") + "\n");
}

}  // namespace
}  // namespace core2
