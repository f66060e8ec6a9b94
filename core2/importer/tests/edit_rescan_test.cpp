// The user's tag edits survive a rescan of a file whose time changed: a
// re-read keeps every edited field whose value in the file is still the one
// the file had when it was edited, and takes the file's new value for an
// edited field the file itself changed since. The real importer, edits
// through the library facade, tags changed with TagLib.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "importer/directory_importer.h"
#include "importer/importer_manager.h"
#include "importer/tests/import_once.h"
#include "importer/tests/tag_fixture.h"
#include "music_library/collections_manager.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

class EditRescanTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    testing::set_reader_settings((dir_.path() / "artworks").string());
    settings_store::instance().set_string(settings_keys::recently_added_playlist_name,
                                          "Recently Added", false);
    music_ = (dir_.path() / "Music").string();
    fs::create_directories(music_);
    file_ = music_ + "/song.mp3";
    fs::copy_file(testing::seed_path("mp3"), file_);
    ASSERT_NO_FATAL_FAILURE(testing::write_generic_tags(
        file_, {"Old Title", "Old Artist", "Old Album", "Rock", 2001, 3}));
    ASSERT_NO_FATAL_FAILURE(rescan());
    id_ = number("SELECT song_id FROM songs");
  }
  void TearDown() override {
    importer_manager::instance().shutdown();
    async_queue::instance().stop();
  }

  void rescan() { testing::import_once({music_}); }
  // The file's time moves on, as a touch, a restore or a copy moves it.
  void touch() {
    static std::time_t later = std::time(nullptr) + 100;
    fs::last_write_time(file_, later += 100);
  }
  song_metadata current() {
    song_metadata m;
    EXPECT_TRUE(collections_manager::instance().get_song(id_, m));
    return m;
  }
  // Title, artist, album, genre, year and track as the library shows them.
  std::vector<std::string> shown() {
    const song_metadata m = current();
    return {m.title, m.artist_name,          m.album_name,
            m.genre, std::to_string(m.year), std::to_string(m.track)};
  }

  std::string music_, file_;
  std::int64_t id_ = 0;
};

TEST_F(EditRescanTest, EditsSurviveATouchAndYieldOnlyToTheFilesOwnChanges) {
  ASSERT_EQ(shown(), (std::vector<std::string>{"Old Title", "Old Artist", "Old Album", "Rock",
                                               "2001", "3"}));
  song_metadata edit = current();
  edit.title = "My Title";
  edit.artist_id = 0;
  edit.artist_name = "My Artist";
  edit.album_id = 0;
  edit.album_name = "My Album";
  edit.genre = "Jazz";
  edit.year = 1999;
  ASSERT_EQ(collections_manager::instance().apply_song_edit(edit), 1);
  const std::vector<std::string> edited = {"My Title", "My Artist", "My Album",
                                           "Jazz",     "1999",      "3"};
  ASSERT_EQ(shown(), edited);

  // Touched (or restored, or copied): the re-read keeps every edit.
  touch();
  ASSERT_NO_FATAL_FAILURE(rescan());
  EXPECT_EQ(shown(), edited) << "after a touch";

  // Another tool changes the file's title and album: those two take the
  // file's new values; the fields it left as they were keep the edits.
  ASSERT_NO_FATAL_FAILURE(testing::write_generic_tags(
      file_, {"New Title", "Old Artist", "New Album", "Rock", 2001, 3}));
  touch();
  ASSERT_NO_FATAL_FAILURE(rescan());
  const std::vector<std::string> merged = {"New Title", "My Artist", "New Album",
                                           "Jazz",      "1999",      "3"};
  EXPECT_EQ(shown(), merged) << "after the file's own change";

  // The file's new values are the song's own now: another touch keeps
  // them, and the remaining edits.
  touch();
  ASSERT_NO_FATAL_FAILURE(rescan());
  EXPECT_EQ(shown(), merged) << "after one more touch";
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 1);
}

// An edited field the file later changes to the user's own value, and back:
// once the file's value moved, the field follows the file.
TEST_F(EditRescanTest, AFieldTheFileChangedFollowsTheFileFromThen) {
  song_metadata edit = current();
  edit.title = "My Title";
  ASSERT_EQ(collections_manager::instance().apply_song_edit(edit), 1);
  ASSERT_NO_FATAL_FAILURE(testing::write_generic_tags(
      file_, {"Fixed Title", "Old Artist", "Old Album", "Rock", 2001, 3}));
  touch();
  ASSERT_NO_FATAL_FAILURE(rescan());
  EXPECT_EQ(current().title, "Fixed Title");
  ASSERT_NO_FATAL_FAILURE(testing::write_generic_tags(
      file_, {"Old Title", "Old Artist", "Old Album", "Rock", 2001, 3}));
  touch();
  ASSERT_NO_FATAL_FAILURE(rescan());
  EXPECT_EQ(current().title, "Old Title");
}

}  // namespace
}  // namespace core2
