#include "core_facade/file_cleaner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

TEST(MountTableTest, ParsesMountinfoAndFstab) {
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 22 8:17 / /media/ann/My\\040Disk rw shared:2 - vfat /dev/sdb1 rw\n"
      "garbage\n";
  const std::string fstab =
      "# <file system> <mount point> <type>\n"
      "UUID=1 / ext4 defaults 0 1\n"
      "UUID=2 /srv/music/ ext4 defaults 0 2\n"
      "UUID=3 none swap sw 0 0\n";
  const mount_table table = mount_table::parse(mountinfo, fstab);
  EXPECT_EQ(table.mounted(), (std::vector<std::string>{"/", "/media/ann/My Disk"}));
  EXPECT_EQ(table.configured(), (std::vector<std::string>{"/srv/music"}));
}

TEST(MountTableTest, VolumePresence) {
  const mount_table table({"/", "/media/ann/DISK", "/home"}, {"/srv/music", "/home"});
  struct row {
    const char* path;
    bool present;
  } rows[] = {
      {"/home/ann/Music/a.mp3", true},
      {"/tmp/a.mp3", true},
      {"/media/ann/DISK/a.mp3", true},
      {"/media/ann/OTHER/a.mp3", false},  // a drive of that user's that is not attached
      {"/media/bob/DISK/a.mp3", false},
      {"/run/media/ann/USB/a.mp3", false},
      {"/mnt/nas/a.mp3", false},
      {"/srv/music/a.mp3", false},    // configured in fstab, not mounted
      {"/srv/musicbox/a.mp3", true},  // a sibling of that mount point is not under it
  };
  for (const row& r : rows) EXPECT_EQ(table.is_volume_present(r.path), r.present) << r.path;
  EXPECT_FALSE(mount_table().is_volume_present("/tmp/a.mp3")) << "nothing mounted at all";
}

TEST(FileCleanerTest, CleansOnlyFilesReallyGoneFromPresentVolumes) {
  testing::temp_dir dir;
  const std::string existing = dir.file("here.mp3");
  std::ofstream(existing) << "x";
  const std::string folder = dir.file("folder");
  ::mkdir(folder.c_str(), 0700);
  const std::string locked = dir.file("locked");
  ::mkdir(locked.c_str(), 0700);
  std::ofstream(locked + "/song.mp3") << "x";
  ::chmod(locked.c_str(), 0);
  const bool root = ::geteuid() == 0;

  file_cleaner cleaner([&] { return mount_table({"/"}, {}, {dir.path().string()}); });
  EXPECT_FALSE(cleaner.must_clean(existing));
  EXPECT_FALSE(cleaner.must_clean(folder));
  EXPECT_TRUE(cleaner.must_clean(dir.file("gone.mp3")));
  EXPECT_TRUE(cleaner.must_clean(existing + "/not-a-folder.mp3")) << "ENOTDIR";
  if (!root) {
    EXPECT_FALSE(cleaner.must_clean(locked + "/song.mp3")) << "access denied keeps it";
  }
  EXPECT_FALSE(cleaner.must_clean("/media/hv-test-drive/Music/a.mp3")) << "drive not attached";
  EXPECT_FALSE(cleaner.must_clean("relative/a.mp3"));
  ::chmod(locked.c_str(), 0700);

  file_cleaner unmounted([&] { return mount_table({"/"}, {dir.path().string()}); });
  EXPECT_FALSE(unmounted.must_clean(dir.file("gone.mp3")))
      << "its volume is configured, not mounted";
}

// The folder a song was imported from must be listable for its missing
// file to count as deleted: a music folder renamed away, replaced by a
// dangling link, or an empty mount point keeps its songs; a file deleted
// inside a folder that is there goes. A song under no import folder needs
// its own folder.
TEST(FileCleanerTest, AFolderThatCannotBeListedIsAbsentNotEmpty) {
  testing::temp_dir dir;
  const std::string music = dir.file("Music");
  const std::string album = music + "/Artist/Album";
  boost::filesystem::create_directories(album);
  std::ofstream(album + "/kept.mp3") << "x";
  const std::string other = dir.file("Other");  // imported from, now empty
  ::mkdir(other.c_str(), 0700);
  const std::string loose = dir.file("Loose");  // under no import folder
  ::mkdir(loose.c_str(), 0700);
  const std::string renamed = dir.file("Renamed");  // gone with its songs
  const std::string linked = dir.file("Linked");    // a dangling link
  ::symlink(dir.file("nowhere").c_str(), linked.c_str());
  file_cleaner cleaner([&] {
    return mount_table({"/"}, {}, {music, other, renamed, linked, music + "/Artist/Album/Deeper"});
  });
  struct row {
    std::string file;
    bool cleaned;
  } rows[] = {
      {album + "/gone.mp3", true},                 // deleted from a folder that is there
      {music + "/Artist/Gone Album/a.mp3", true},  // its album folder deleted whole
      {renamed + "/Artist/a.mp3", false},          // the music folder renamed away
      {linked + "/Artist/a.mp3", false},           // a dangling link in its place
      {other + "/a.mp3", false},                   // an empty mount point
      {album + "/Deeper/a.mp3", false},            // the deepest import folder decides
      {loose + "/a.mp3", true},                    // its own folder is there
      {dir.file("Vanished") + "/a.mp3", false},    // its own folder is not
  };
  for (const row& r : rows) EXPECT_EQ(cleaner.must_clean(r.file), r.cleaned) << r.file;
}

// An unreadable music folder keeps its songs too. Root reads every folder:
// the check then runs in a child that has become "nobody".
TEST(FileCleanerTest, AnUnreadableFolderIsAbsent) {
  testing::temp_dir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string music = dir.file("Music");
  ::mkdir(music.c_str(), 0755);
  std::ofstream(music + "/kept.mp3") << "x";
  ::chmod(music.c_str(), 0311);  // searchable, not listable
  auto check = [&] {
    file_cleaner cleaner([&] { return mount_table({"/"}, {}, {music}); });
    return !cleaner.must_clean(music + "/gone.mp3") && !cleaner.must_clean(music + "/kept.mp3");
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody; 1: the song was cleaned";
  }
  ::chmod(music.c_str(), 0755);
}

TEST(FileCleanerTest, ReadsTheTableOnlyForMissingFilesAndAtMostOnceASecond) {
  testing::temp_dir dir;
  const std::string existing = dir.file("here.mp3");
  std::ofstream(existing) << "x";
  int reads = 0;
  file_cleaner cleaner([&] {
    ++reads;
    return mount_table({"/"}, {});
  });
  EXPECT_FALSE(cleaner.must_clean(existing));
  EXPECT_EQ(reads, 0);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(cleaner.must_clean(dir.file(std::to_string(i))));
  EXPECT_EQ(reads, 1);
}

TEST(FileCleanerTest, ProcessTableSeesTheRoot) {
  EXPECT_TRUE(mount_table::current().is_volume_present("/tmp/hv-none.mp3"));
}

}  // namespace
}  // namespace core2
