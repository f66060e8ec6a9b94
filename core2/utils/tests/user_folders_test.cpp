/*
 * Checks how the data, music and volume lookups resolve folders under a home directory. The
 * fixture points HOME at a temporary folder and clears the XDG variables, so each test sets only
 * what it is about; the music tests may also write a user-dirs.dirs file for the lookup to read.
 * Environment variables belong to the whole process, so these tests must not run in parallel
 * threads.
 */
#include "utils/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "utils/data_folder.h"

namespace core2 {
namespace {
namespace fs = boost::filesystem;

// Each test gets a fresh temporary home and a clean XDG environment; the
// previous environment comes back afterwards.
class UserFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      // An unset variable is recorded apart from one set to an empty value, so that TearDown can
      // unset it again.
      saved_.emplace_back(name, v ? std::string(v) : std::string(), v != nullptr);
      unsetenv(name);
    }
    root_ = fs::temp_directory_path() / fs::unique_path("hv-folders-%%%%-%%%%");
    home_ = root_ / "home";
    fs::create_directories(home_);
    // Must follow the loop, which unsets HOME as well.
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value, present] : saved_) {
      if (present)
        setenv(name, value.c_str(), 1);
      else
        unsetenv(name);
    }
    fs::remove_all(root_);
  }

  void write_user_dirs(const fs::path& config_dir, const std::string& text) {
    fs::create_directories(config_dir);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a lookup reads the file.
    std::ofstream(fs::path(config_dir / "user-dirs.dirs").string()) << text;
  }

  // A test that sets a further variable must have it listed here, or the value stays set for the
  // tests after it.
  static constexpr const char* kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::vector<std::tuple<const char*, std::string, bool>> saved_;
  fs::path root_;
  fs::path home_;
};

TEST_F(UserFoldersTest, LocalAppDataFollowsXdgDataHome) {
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  fs::path p;
  get_local_app_data_dir(p);
  EXPECT_EQ(p, fs::path("/srv/data"));
}

TEST_F(UserFoldersTest, LocalAppDataIgnoresRelativeXdgDataHome) {
  setenv("XDG_DATA_HOME", "relative/data", 1);
  fs::path p;
  get_local_app_data_dir(p);
  EXPECT_EQ(p, home_ / ".local" / "share");
}

TEST_F(UserFoldersTest, LocalAppDataFallsBackToHome) {
  fs::path p;
  get_local_app_data_dir(p);
  EXPECT_EQ(p, home_ / ".local" / "share");
}

TEST_F(UserFoldersTest, LocalAppDataFallsBackToPasswdHome) {
  // With HOME gone too, the account's passwd entry is what remains to name a home.
  unsetenv("HOME");
  passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr) GTEST_SKIP() << "no passwd entry";
  fs::path p;
  get_local_app_data_dir(p);
  EXPECT_EQ(p, fs::path(pw->pw_dir) / ".local" / "share");
}

TEST_F(UserFoldersTest, DataFolderLivesInLocalAppData) {
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  EXPECT_EQ(data_folder::path(), root_ / "data" / "Harmovanta");
  data_folder::create(data_folder::path());
  for (const char* member : {"artworks", "search", "identify", "cache", "crash"}) {
    EXPECT_TRUE(fs::is_directory(root_ / "data" / "Harmovanta" / member)) << member;
  }
  data_folder::create(data_folder::path());  // existing folders are fine
}

struct MusicCase {
  const char* name;
  const char* user_dirs;  // contents of user-dirs.dirs, or null for none
  bool make_home_music;   // create $HOME/Music
  const char* expected;   // relative to $HOME, absolute, or null: unchanged
};

class MyMusicTest : public UserFoldersTest, public testing::WithParamInterface<MusicCase> {};

TEST_P(MyMusicTest, Resolves) {
  const MusicCase& c = GetParam();
  if (c.user_dirs) write_user_dirs(home_ / ".config", c.user_dirs);
  if (c.make_home_music) fs::create_directories(home_ / "Music");
  // A marker that must survive when no music folder is found.
  fs::path p("unchanged");
  get_my_music_folder(p);
  if (c.expected == nullptr) {
    EXPECT_EQ(p, fs::path("unchanged"));
  } else if (c.expected[0] == '/') {
    EXPECT_EQ(p, fs::path(c.expected));
  } else {
    EXPECT_EQ(p, home_ / c.expected);
  }
}

// Musik is answered although nobody created it, while the fallback to $HOME/Music needs the folder
// to exist: the two cases without a file differ only in that. Absolute creates $HOME/Music as
// well, which shows that the configured value wins. In EscapedQuote the backslashes before the
// inner quotes are gone from the answer. The last argument names each test after its case, so the
// names must be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MyMusicTest,
    testing::Values(
        MusicCase{"HomeRelative",
                  "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
                  false, "Musik"},
        MusicCase{"Absolute", "XDG_MUSIC_DIR=\"/mnt/music\"\n", true, "/mnt/music"},
        MusicCase{"EscapedQuote", "XDG_MUSIC_DIR=\"$HOME/My \\\"Tunes\\\"\"\n", false,
                  "My \"Tunes\""},
        MusicCase{"RelativeValueIgnored", "XDG_MUSIC_DIR=\"Music2\"\n", true, "Music"},
        MusicCase{"NoFileHomeMusicExists", nullptr, true, "Music"},
        MusicCase{"NothingLeavesUnchanged", nullptr, false, nullptr},
        MusicCase{"OtherKeysOnly", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", false, nullptr}),
    [](const testing::TestParamInfo<MusicCase>& info) { return info.param.name; });

// Nothing is written below .config in the home, so the answer can only come from the folder
// XDG_CONFIG_HOME names; $HOME inside the file still means the home.
TEST_F(UserFoldersTest, MyMusicReadsXdgConfigHome) {
  fs::path config = root_ / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  write_user_dirs(config, "XDG_MUSIC_DIR=\"$HOME/FromConfigHome\"\n");
  fs::path p;
  get_my_music_folder(p);
  EXPECT_EQ(p, home_ / "FromConfigHome");
}

TEST_F(UserFoldersTest, UnknownFolderIdLeavesPathUnchanged) {
  fs::path p("kept");
  get_special_folder_dir(p, 5);
  EXPECT_EQ(p, fs::path("kept"));
}

TEST_F(UserFoldersTest, VolumeFiguresOfAnExistingFolder) {
  std::uint64_t capacity = get_volume_capacity(home_);
  std::uint64_t available = get_volume_available(home_);
  EXPECT_GT(capacity, 0u);
  // Other processes may use the volume between the two calls, so the test checks a bound and no
  // exact figure.
  EXPECT_LE(available, capacity);
}

// Failure is answered as 0 and not thrown; an empty path counts as a missing folder.
TEST_F(UserFoldersTest, VolumeFiguresOfAMissingFolderAreZero) {
  EXPECT_EQ(get_volume_capacity(root_ / "missing"), 0u);
  EXPECT_EQ(get_volume_available(root_ / "missing"), 0u);
  EXPECT_EQ(get_volume_capacity(fs::path()), 0u);
  EXPECT_EQ(get_volume_available(fs::path()), 0u);
}

}  // namespace
}  // namespace core2
