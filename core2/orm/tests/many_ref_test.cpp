/*
 * Checks how a many_ref member gets from its owner row to the related rows. An owner is read or
 * inserted through db_, which gives the member a relation, the owner's key values and an offset
 * and limit; titles() then runs the member's query and reduces the rows to their titles. Copies,
 * moves and default-constructed members go through the same helper, so a lost or shared loader
 * shows up as a wrong list. The fixture data must be in place first, since the tests name rows by
 * their ids.
 */
#include "orm/many_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "orm/tests/test_db.h"
#include "orm/tests/test_rows.h"
#include "orm/transaction.h"

namespace orm {
namespace {

using namespace test_rows;

// Playlist 1 holds songs 3, 1, 2 in that order (by pls_song_order); genre
// set 1 holds "rock" and "Jazz".
class ManyRefTest : public schema_fixture {
 protected:
  void SetUp() override {
    schema_fixture::SetUp();
    // Ids are handed out from 1 in the order of the VALUES lists, and the link rows refer to them
    // by number: gss row (1, 2) ties genre set 1 to 'Jazz'.
    ASSERT_TRUE(db_->exec(
        "INSERT INTO songs (song_filename, song_title) VALUES ('/1', 'one'), ('/2', 'two'), "
        "('/3', 'three');"
        "INSERT INTO playlists (playlist_name) VALUES ('Mix'), ('Empty');"
        "INSERT INTO genres (genre_name) VALUES ('rock'), ('Jazz'), ('pop');"
        "INSERT INTO genre_sets (genset_text) VALUES ('rock/jazz');"
        "INSERT INTO gss VALUES (1, 1), (1, 2);"));
    // A three-value INSERT binds playlist id, song id and order in the
    // order of the link columns.
    sqlite3stmt link(db_->db(), "INSERT INTO playlist_songs VALUES (?,?,?)");
    for (auto [song_id, order] : {std::pair{1, 20}, {2, 30}, {3, 10}}) {
      link.bind_int64(1, 1);
      link.bind_int64(2, song_id);
      link.bind_int64(3, order);
      ASSERT_EQ(link.step(), SQLITE_DONE);
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      link.reset();
    }
  }

  // Uses EXPECT_TRUE because the ASSERT macros return without a value and so compile only in void
  // functions.
  std::vector<std::string> titles(const many_ref<song>& songs) {
    std::vector<song> rows;
    EXPECT_TRUE(songs.fetch(rows));
    std::vector<std::string> out;
    for (const song& s : rows) out.push_back(s.song_title);
    return out;
  }
};

TEST_F(ManyRefTest, ReadingTheOwnerSetsTheMemberUp) {
  std::vector<playlist> lists;
  ASSERT_TRUE(db_->select_list("SELECT * FROM playlists ORDER BY playlist_id", lists));
  ASSERT_EQ(lists.size(), 2u);
  const many_ref<song>& songs = lists[0].songs;
  EXPECT_EQ(songs.relation(), &table_of<playlist>().relation("playlist_songs"));
  EXPECT_EQ(songs.offset(), 0);
  EXPECT_EQ(songs.limit(), -1);
  // The window is bound as two parameters behind the relation's own select. With offset 0 and
  // limit -1 SQLite skips nothing and sets no upper bound, so a fresh member reads the whole list.
  EXPECT_EQ(songs.sql(), table_of<playlist>().relation("playlist_songs").select + " LIMIT ?,?");
  ASSERT_EQ(songs.key_values().size(), 1u);
  EXPECT_EQ(songs.key_values()[0].type, SQLITE_INTEGER);
  EXPECT_EQ(songs.key_values()[0].integer, 1);

  EXPECT_EQ(titles(lists[0].songs), (std::vector<std::string>{"three", "one", "two"}));
  // Playlist 2 has no link rows: the fetch still succeeds, with an empty result.
  EXPECT_TRUE(titles(lists[1].songs).empty());
}

TEST_F(ManyRefTest, WindowPagesThroughTheTargets) {
  playlist p;
  ASSERT_TRUE(db_->select("SELECT * FROM playlists WHERE playlist_id = 1", p));
  // Offset 1 skips "three" and limit 1 stops after "one"; with limit -1 the rest, "one" and "two",
  // follows.
  p.songs.set_window(1, 1);
  EXPECT_EQ(titles(p.songs), (std::vector<std::string>{"one"}));
  p.songs.set_window(1, -1);
  EXPECT_EQ(titles(p.songs), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ManyRefTest, GenreSetTargetsInNameOrder) {
  schema_genre_set set;
  ASSERT_TRUE(db_->select("SELECT * FROM genre_sets", set));
  std::vector<genre> genres;
  ASSERT_TRUE(set.genres.fetch(genres));
  ASSERT_EQ(genres.size(), 2u);
  // 'rock' has the lower id and was linked first, so this order can only come from sorting by
  // name.
  EXPECT_EQ(genres[0].genre_name, "Jazz");
  EXPECT_EQ(genres[1].genre_name, "rock");
}

TEST_F(ManyRefTest, CopiesAreDeepAndMovesEmptyTheSource) {
  std::vector<playlist> lists;
  ASSERT_TRUE(db_->select_list("SELECT * FROM playlists ORDER BY playlist_id", lists));
  std::vector<playlist> copies = lists;  // each member clones its loader
  // The pushes outgrow the vector's two elements, so members are relocated as well as copied.
  // Clearing the source afterwards shows that no copy leans on it.
  for (int i = 0; i < 20; ++i) copies.push_back(lists[0]);
  lists.clear();
  EXPECT_EQ(titles(copies[0].songs), (std::vector<std::string>{"three", "one", "two"}));
  EXPECT_EQ(titles(copies.back().songs), (std::vector<std::string>{"three", "one", "two"}));

  many_ref<song> moved = std::move(copies[0].songs);
  EXPECT_EQ(copies[0].songs.relation(), nullptr);  // NOLINT: moved-from is empty
  EXPECT_TRUE(copies[0].songs.sql().empty());
  EXPECT_TRUE(titles(copies[0].songs).empty());
  EXPECT_EQ(titles(moved), (std::vector<std::string>{"three", "one", "two"}));

  many_ref<song>& alias = moved;
  moved = alias;
  EXPECT_EQ(titles(moved), (std::vector<std::string>{"three", "one", "two"}));
  // Assigning over a filled member replaces its target: copies[1] is the playlist without songs.
  moved = copies[1].songs;
  EXPECT_TRUE(titles(moved).empty());
}

TEST_F(ManyRefTest, InsertWithReadBackSetsTheMemberUp) {
  transaction t(*db_);
  playlist with;
  with.playlist_name = "Read back";
  with.playlist_song_count = 99;  // trigger-kept: not written
  ASSERT_TRUE(db_->insert(with, true));
  EXPECT_EQ(with.playlist_id, 3);
  EXPECT_EQ(with.playlist_song_count, 0);  // the stored default
  ASSERT_EQ(with.songs.key_values().size(), 1u);
  EXPECT_EQ(with.songs.key_values()[0].integer, 3);

  playlist without;
  without.playlist_name = "No read back";
  without.playlist_song_count = 99;
  // Without the read-back only the new key reaches the record: the count keeps its 99 and the
  // member stays without a relation.
  ASSERT_TRUE(db_->insert(without, false));
  EXPECT_EQ(without.playlist_id, 4);
  EXPECT_EQ(without.playlist_song_count, 99);
  EXPECT_EQ(without.songs.relation(), nullptr);
}

TEST_F(ManyRefTest, EmptyMemberHasNoRows) {
  playlist p;
  EXPECT_TRUE(titles(p.songs).empty());
  EXPECT_EQ(p.songs.limit(), -1);
}

using ManyRefDeathTest = ManyRefTest;

// The query leaves out playlist_id, which the songs member needs as its key value, so the column
// lookup yields -1 and the process aborts.
TEST_F(ManyRefDeathTest, OwnerRowWithoutItsKeyBreaksTheInvariant) {
  playlist p;
  EXPECT_DEATH(db_->select("SELECT playlist_name FROM playlists", p),
               "Assertion failed: icol != -1");
}

}  // namespace
}  // namespace orm
