#include "orm/lazy_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orm/tests/test_db.h"
#include "orm/tests/test_rows.h"
#include "orm/transaction.h"

namespace orm {
namespace {

using namespace test_rows;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Songs: 1 with artist and album, 2 with artist only. The connection
// traces, so statement counts can be read from standard error.
class LazyRefTest : public schema_fixture {
 protected:
  LazyRefTest() : schema_fixture(true) {}

  void SetUp() override {
    schema_fixture::SetUp();
    CaptureStderr();
    ASSERT_TRUE(db_->exec(
        "INSERT INTO artists (artist_name) VALUES ('Nina');"
        "INSERT INTO albums (album_name, album_year) VALUES ('Blue', 1971);"
        "INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id) "
        "VALUES ('/m/1.mp3', 'One', 1, 1);"
        "INSERT INTO songs (song_filename, song_title, song_artist_id) VALUES ('/m/2.mp3', "
        "'Two', 1);"));
    GetCapturedStderr();
  }

  // Runs `work` and returns how many statements it prepared.
  template <typename Work>
  int statements(Work work) {
    CaptureStderr();
    work();
    return count_lines(GetCapturedStderr(), "SQL_STMT(");
  }

  std::vector<song> read(const std::string& sql) {
    std::vector<song> songs;
    EXPECT_TRUE(db_->select_list(sql, songs));
    return songs;
  }
};

TEST_F(LazyRefTest, KeyOnlyLoadsOnceOnFirstGet) {
  std::vector<song> songs;
  // Reading runs the query and nothing else.
  EXPECT_EQ(statements([&] { songs = read("SELECT * FROM songs ORDER BY song_id"); }), 1);
  ASSERT_EQ(songs.size(), 2u);
  lazy_ref<artist>& ref = songs[0].song_artist;
  ASSERT_FALSE(ref.is_null());
  EXPECT_FALSE(ref.loaded());
  EXPECT_EQ(ref.peek()->artist_id, 1);
  EXPECT_EQ(ref.peek()->artist_name, "");

  artist* a = nullptr;
  CaptureStderr();
  a = ref.get();
  const std::string trace = GetCapturedStderr();
  EXPECT_EQ(count_lines(trace, "SQL_STMT("), 1);
  EXPECT_NE(trace.find("): SELECT * FROM artists WHERE artist_id=?\n"), std::string::npos);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->artist_name, "Nina");
  EXPECT_TRUE(ref.loaded());
  EXPECT_EQ(statements([&] { EXPECT_EQ(ref.get(), a); }), 0);
}

TEST_F(LazyRefTest, JoinedRowIsLoadedWithoutAStatement) {
  std::vector<song> songs = read(
      "SELECT * FROM songs LEFT JOIN artists ON song_artist_id = artist_id "
      "LEFT JOIN albums ON song_album_id = album_id ORDER BY song_id");
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_TRUE(songs[0].song_artist.loaded());
  EXPECT_TRUE(songs[0].song_album.loaded());
  EXPECT_EQ(statements([&] {
              EXPECT_EQ(songs[0].song_artist.get()->artist_name, "Nina");
              EXPECT_EQ(songs[0].song_album.get()->album_year, 1971);
              EXPECT_EQ(songs[0].song_album.get()->album_disc_count, 0);  // NULL reads 0
            }),
            0);
  // A LEFT JOIN without a match falls back to the reference column: NULL
  // there gives a null reference.
  EXPECT_TRUE(songs[1].song_album.is_null());
  EXPECT_TRUE(songs[1].song_album.loaded());
  EXPECT_EQ(statements([&] { EXPECT_EQ(songs[1].song_album.get(), nullptr); }), 0);
}

TEST_F(LazyRefTest, UnmatchedJoinFallsBackToTheReferenceColumn) {
  ASSERT_TRUE(db_->exec("INSERT INTO albums (album_name) VALUES ('Other')"));
  // Joined on a condition that never matches: album_id is NULL, the
  // reference column still names album 1.
  std::vector<song> songs = read(
      "SELECT * FROM songs LEFT JOIN albums ON song_album_id = album_id AND album_id = 99 "
      "WHERE song_id = 1");
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_FALSE(songs[0].song_album.loaded());
  EXPECT_EQ(songs[0].song_album.peek()->album_id, 1);
  EXPECT_EQ(songs[0].song_album.get()->album_name, "Blue");
}

TEST_F(LazyRefTest, MissingReferenceColumnGivesNull) {
  std::vector<song> songs = read("SELECT song_id, song_title FROM songs WHERE song_id = 1");
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_TRUE(songs[0].song_artist.is_null());  // stored, but not selected
  EXPECT_EQ(songs[0].song_track, -1);           // not selected: kept
}

// A key read as 0 is a key like any other; only NULL gives a null
// reference.
TEST_F(LazyRefTest, KeyZeroIsNotNull) {
  ASSERT_TRUE(db_->exec("PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(db_->exec("UPDATE songs SET song_artist_id = 0, song_album_id = NULL"));
  std::vector<song> songs = read("SELECT * FROM songs WHERE song_id = 1");
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_TRUE(songs[0].song_album.is_null());
  lazy_ref<artist>& ref = songs[0].song_artist;
  ASSERT_FALSE(ref.is_null());
  EXPECT_EQ(ref.peek()->artist_id, 0);
  EXPECT_EQ(statements([&] { EXPECT_EQ(ref.get(), nullptr); }), 1);  // no artist 0
}

TEST_F(LazyRefTest, DeletedTargetGivesNullAndNoFurtherStatement) {
  std::vector<song> songs = read("SELECT * FROM songs WHERE song_id = 1");
  ASSERT_EQ(songs.size(), 1u);
  ASSERT_FALSE(songs[0].song_album.is_null());
  ASSERT_TRUE(db_->exec("DELETE FROM albums WHERE album_id = 1"));

  lazy_ref<album>& ref = songs[0].song_album;
  EXPECT_EQ(statements([&] { EXPECT_EQ(ref.get(), nullptr); }), 1);
  EXPECT_TRUE(ref.is_null());
  EXPECT_EQ(statements([&] { EXPECT_EQ(ref.get(), nullptr); }), 0);
}

TEST_F(LazyRefTest, CopiesLoadIndependently) {
  std::vector<song> songs = read("SELECT * FROM songs WHERE song_id = 1");
  ASSERT_EQ(songs.size(), 1u);
  lazy_ref<artist> copy = songs[0].song_artist;
  EXPECT_EQ(statements([&] { EXPECT_EQ(copy.get()->artist_name, "Nina"); }), 1);
  EXPECT_FALSE(songs[0].song_artist.loaded());
  EXPECT_NE(copy.get(), songs[0].song_artist.peek());
  // The source loads on its own; the copy's loader is its own clone.
  songs.clear();
  EXPECT_EQ(copy.get()->artist_name, "Nina");
}

TEST_F(LazyRefTest, AssignmentToItselfKeepsTheReference) {
  std::vector<song> songs = read("SELECT * FROM songs WHERE song_id = 1");
  ASSERT_EQ(songs.size(), 1u);
  lazy_ref<artist>& ref = songs[0].song_artist;
  lazy_ref<artist>& alias = ref;
  ref = alias;
  ASSERT_FALSE(ref.is_null());
  EXPECT_FALSE(ref.loaded());
  EXPECT_EQ(ref.get()->artist_name, "Nina");
  ref = alias;  // loaded this time
  EXPECT_EQ(ref.get()->artist_name, "Nina");

  song& s = songs[0];
  song& same = s;
  s = same;  // a whole record, through its members
  EXPECT_EQ(s.song_album.get()->album_name, "Blue");
}

TEST_F(LazyRefTest, AssignmentAndMove) {
  std::vector<song> songs = read("SELECT * FROM songs ORDER BY song_id");
  ASSERT_EQ(songs.size(), 2u);
  lazy_ref<album> target = songs[0].song_album;
  target = songs[1].song_album;  // from a null reference
  EXPECT_TRUE(target.is_null());
  EXPECT_TRUE(target.loaded());
  target = songs[0].song_album;
  EXPECT_EQ(target.get()->album_name, "Blue");

  lazy_ref<album> moved = std::move(target);
  EXPECT_TRUE(target.is_null());  // NOLINT: the moved-from state is null
  EXPECT_TRUE(target.loaded());
  EXPECT_EQ(moved.get()->album_name, "Blue");

  // Vectors of records grow and copy with their references.
  std::vector<song> copies = songs;
  for (int i = 0; i < 20; ++i) copies.push_back(songs[0]);
  songs.clear();
  for (song& s : copies) EXPECT_EQ(s.song_artist.get()->artist_name, "Nina");
}

TEST_F(LazyRefTest, SetAndReset) {
  lazy_ref<artist> ref;
  EXPECT_TRUE(ref.is_null());
  EXPECT_TRUE(ref.loaded());
  EXPECT_EQ(statements([&] { EXPECT_EQ(ref.get(), nullptr); }), 0);  // no loader, no statement

  artist key_only;
  key_only.artist_id = 1;
  ref.set(*db_, &key_only, false);
  EXPECT_EQ(ref.get()->artist_name, "Nina");

  artist whole;
  whole.artist_id = 5;
  whole.artist_name = "Given";
  ref.set(db_->proxy(), whole, true);
  EXPECT_EQ(statements([&] { EXPECT_EQ(ref.get()->artist_name, "Given"); }), 0);

  ref.set(*db_, nullptr, true);
  EXPECT_TRUE(ref.is_null());
  ref.set(db_->proxy(), whole, true);
  ref.reset();
  EXPECT_TRUE(ref.is_null());
  EXPECT_TRUE(ref.loaded());
}

// A record read on one thread loads its reference through the loader on
// another (with the copy proxy, on the same connection).
TEST_F(LazyRefTest, LoadsOnAnotherThread) {
  std::vector<song> songs = read("SELECT * FROM songs WHERE song_id = 2");
  ASSERT_EQ(songs.size(), 1u);
  std::string name;
  std::thread other([&] { name = songs[0].song_artist.get()->artist_name; });
  other.join();
  EXPECT_EQ(name, "Nina");
}

}  // namespace
}  // namespace orm
