#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "artworks/artwork_manager.h"
#include "music_library/collections_manager.h"
#include "music_library/tests/library_fixture.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

class NotAvailableSongsTest : public testing::library_fixture {
 protected:
  void SetUp() override {
    library_fixture::SetUp();
    collections_manager::instance().set_listeners(synchronization_manager::instance(),
                                                  artwork_manager::instance());
  }
  void TearDown() override { collections_manager::instance().clear_listeners(); }

  std::string moved() {
    return "SELECT song_id FROM songs WHERE song_sp_id = (SELECT sp_id FROM sync_points WHERE "
           "sp_name = 'notavailable') ORDER BY song_id";
  }
};

// The ids may come in any order and more than once, and may name songs
// that are gone or remote: each song this device holds moves once, and its
// change-log row is written again once, after every row there was.
TEST_F(NotAvailableSongsTest, EachHeldSongMovesOnceWhateverTheList) {
  const std::int64_t a = song({"a"});
  const std::int64_t b = song({"b"});
  const std::int64_t c = song({"c"});
  sync_point(40);
  const std::int64_t remote = song({"remote", 0, 0, -1, 0, 40});
  const std::int64_t seen = number("SELECT MAX(cl_id) FROM change_log");

  EXPECT_TRUE(library->move_songs_to_notavailable({c, a, 9999, c, remote, a}, didDefault));

  EXPECT_EQ(numbers(moved()), (std::vector<std::int64_t>{a, c}));
  EXPECT_EQ(numbers("SELECT song_id FROM songs WHERE song_sp_id IS NULL"),
            (std::vector<std::int64_t>{b}));
  EXPECT_EQ(number({"SELECT song_sp_id FROM songs WHERE song_id = ?", {remote}}), 40);
  EXPECT_EQ(
      numbers(
          {"SELECT cl_rowid FROM change_log WHERE cl_object_type = 3 AND cl_id > ? ORDER BY cl_id",
           {seen}}),
      (std::vector<std::int64_t>{a, c}));
  EXPECT_EQ(
      number({"SELECT COUNT(*) FROM change_log WHERE cl_object_type = 3 AND cl_rowid IN (?, ?)",
              {a, c}}),
      2)
      << "the older rows of the moved songs are gone";
  EXPECT_EQ(
      number({"SELECT COUNT(*) FROM change_log WHERE cl_object_type = 3 AND cl_rowid = ?", {b}}),
      1);
}

// A move refused half-way is undone whole: no song moves and the change
// log keeps exactly the rows it had.
TEST_F(NotAvailableSongsTest, ARefusedMoveChangesNothing) {
  const std::int64_t a = song({"a"});
  const std::int64_t b = song({"b"});
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (2, 'notavailable')");
  // A trigger's text takes no parameters: it knows the second song by its
  // title, which no other song has.
  exec(
      "CREATE TRIGGER refuse_second BEFORE UPDATE OF song_sp_id ON songs WHEN old.song_title = "
      "'b' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<std::int64_t> log =
      numbers("SELECT cl_id * 1000 + cl_rowid FROM change_log ORDER BY cl_id");
  enable_error_log();
  ::testing::internal::CaptureStderr();

  EXPECT_FALSE(library->move_songs_to_notavailable({a, b}, didDefault));

  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("collections_manager::move_songs_to_notavailable: update failed (19)"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("refused"), std::string::npos) << errors;
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL"), 0);
  EXPECT_EQ(numbers("SELECT cl_id * 1000 + cl_rowid FROM change_log ORDER BY cl_id"), log);
  EXPECT_TRUE(db().is_autocommit());
}

}  // namespace
}  // namespace core2
