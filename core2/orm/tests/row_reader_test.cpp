/*
 * Checks how result rows become records: single selects, lists, stepping through a caller's
 * statement and plain integer columns. Columns are matched to members by name, so the queries vary
 * which columns appear, under which spelling and how often, and the tests look at what members
 * without a matching column hold. The results tell three outcomes apart: a row, no row and a
 * failed query. The fixture's songs are chosen so that one query meets NULL, joined and unjoined
 * references.
 */
#include "orm/row_visitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orm/tests/test_db.h"
#include "orm/tests/test_rows.h"

namespace orm {
namespace {

using namespace test_rows;

class RowReaderTest : public schema_fixture {
 protected:
  void SetUp() override {
    schema_fixture::SetUp();
    // Songs 1 and 4 refer to artist 1, song 3 to artist 2 and song 2 to none; the NULL track of
    // song 1 serves the tests of NULL integers.
    ASSERT_TRUE(db_->exec(
        "INSERT INTO artists (artist_name) VALUES ('Nina'), ('Miles');"
        "INSERT INTO songs (song_filename, song_title, song_track, song_artist_id) VALUES "
        "('/1', 'one', NULL, 1), ('/2', 'two', 2, NULL), ('/3', 'three', 3, 2), "
        "('/4', 'four', 4, 1);"));
  }
};

TEST_F(RowReaderTest, SelectReadsTheFirstRowOrLeavesTheRecord) {
  song s;
  EXPECT_TRUE(db_->select("SELECT * FROM songs ORDER BY song_id", s));
  EXPECT_EQ(s.song_title, "one");
  EXPECT_EQ(s.song_track, 0);  // NULL reads 0

  song untouched;
  untouched.song_title = "kept";
  // No row is false without being an error: the status is SQLITE_DONE, while the query on a
  // missing table below also reports failed().
  const query_result none = db_->select("SELECT * FROM songs WHERE song_id = 99", untouched);
  EXPECT_FALSE(none);
  EXPECT_EQ(untouched.song_title, "kept");
  EXPECT_EQ(none.status().code(), SQLITE_DONE);

  const query_result failed = db_->select("SELECT * FROM nowhere", untouched);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(failed.failed());
}

TEST_F(RowReaderTest, SelectListReadsEveryRowIntoAFreshRecord) {
  // Four rows must give 4 records, not 7: the old elements are dropped, not appended to.
  std::vector<song> songs(3);  // cleared first
  const query_result all =
      db_->select_list("SELECT song_id, song_title FROM songs ORDER BY song_id", songs);
  ASSERT_TRUE(all);
  ASSERT_EQ(songs.size(), 4u);
  EXPECT_EQ(songs[3].song_title, "four");
  // A column that is absent leaves the initial -1, whereas a selected NULL would read 0.
  EXPECT_EQ(songs[3].song_track, -1);  // not selected: the record's initial value
  EXPECT_EQ(all.status().code(), SQLITE_DONE);

  // For a list, no rows is a success, unlike for the single select.
  EXPECT_TRUE(db_->select_list("SELECT * FROM songs WHERE song_id > 10", songs));
  EXPECT_TRUE(songs.empty());

  const query_result failed = db_->select_list("SELECT * FROM nowhere", songs);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(failed.failed());
  EXPECT_TRUE(songs.empty());
}

TEST_F(RowReaderTest, ColumnLookupIsByExactName) {
  song s;
  ASSERT_TRUE(
      db_->select("SELECT song_title AS SONG_TITLE, song_track FROM songs "
                  "WHERE song_id = 2",
                  s));
  EXPECT_EQ(s.song_title, "");  // spelled in capitals: not this column
  EXPECT_EQ(s.song_track, 2);
  ASSERT_TRUE(
      db_->select("SELECT 'first' AS song_title, song_title FROM songs WHERE song_id = 2", s));
  EXPECT_EQ(s.song_title, "first");  // the first of two columns with the name
}

// Rows of one query take different paths through the reader (joined
// reference, key-only, null); the remembered column indexes must follow.
TEST_F(RowReaderTest, RowsOfOneQueryMayTakeDifferentPaths) {
  std::vector<song> songs;
  // The artist_id = 2 condition belongs to the join and not to a WHERE, so songs 1 and 4 stay in
  // the result with their artist columns NULL.
  ASSERT_TRUE(db_->select_list(
      "SELECT songs.*, artists.* FROM songs LEFT JOIN artists ON song_artist_id = artist_id "
      "AND artist_id = 2 ORDER BY song_id",
      songs));
  ASSERT_EQ(songs.size(), 4u);
  EXPECT_FALSE(songs[0].song_artist.loaded());  // key only: artist 1 was not joined
  EXPECT_EQ(songs[0].song_artist.peek()->artist_id, 1);
  EXPECT_TRUE(songs[1].song_artist.is_null());
  EXPECT_TRUE(songs[2].song_artist.loaded());
  EXPECT_EQ(songs[2].song_artist.peek()->artist_name, "Miles");
  EXPECT_FALSE(songs[3].song_artist.loaded());
  // Plain columns must read correctly in each row, whichever path its reference and the row before
  // it took.
  for (std::size_t i = 0; i < songs.size(); ++i) {
    EXPECT_EQ(songs[i].song_id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(songs[i].song_filename, "/" + std::to_string(i + 1));
  }
  // Artist 1 was known by key only; get() loads the row, which peek() above did not do.
  EXPECT_EQ(songs[3].song_artist.get()->artist_name, "Nina");
}

TEST_F(RowReaderTest, FetchStepsACallersStatement) {
  sqlite3stmt stmt(db_->db(), "SELECT * FROM songs WHERE song_id >= ? ORDER BY song_id");
  // Songs 2, 3 and 4 match, and the three calls that follow take them one by one.
  stmt.bind_int64(1, 2);
  song s;
  EXPECT_TRUE(db_->fetch(stmt, s, false));
  EXPECT_EQ(s.song_title, "two");
  EXPECT_TRUE(db_->fetch(stmt, s, false));  // no reset: the next row
  EXPECT_EQ(s.song_title, "three");

  // The last row is read first and the statement reset after it. SQLite accepts the new binding
  // below only because of that reset.
  EXPECT_TRUE(db_->fetch(stmt, s, true));
  EXPECT_EQ(s.song_title, "four");
  stmt.bind_int64(1, 1);  // after the reset: bound again
  EXPECT_TRUE(db_->fetch(stmt, s, true));
  EXPECT_EQ(s.song_title, "one");

  stmt.bind_int64(1, 99);
  s.song_title = "kept";
  // With no row at 99 or above the fetch answers false and the record is left untouched.
  EXPECT_FALSE(db_->fetch(stmt, s, true));
  EXPECT_EQ(s.song_title, "kept");
}

TEST_F(RowReaderTest, TwoTextMembersKeepTheirOwnColumns) {
  // Stores type 2, but the query leaves sp_type out, so the record must show its own default of 1
  // and not the stored value.
  ASSERT_TRUE(
      db_->exec("INSERT INTO sync_points (sp_type, sp_name, sp_data, sp_description) "
                "VALUES (2, 'phone', 'data', 'description')"));
  std::vector<sync_point> points;
  ASSERT_TRUE(
      db_->select_list("SELECT sp_id, sp_name, sp_data, sp_description FROM sync_points", points));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].sp_type, 1);  // not selected: the default record's type
  EXPECT_EQ(points[0].sp_data, "data");
  EXPECT_EQ(points[0].sp_description, "description");
}

TEST_F(RowReaderTest, SelectInt64s) {
  std::vector<std::int64_t> ids = {42};
  EXPECT_TRUE(db_->select_int64s("SELECT song_track FROM songs ORDER BY song_id", ids));
  // The old 42 is gone, and the NULL track of song 1 is kept as a 0 rather than skipped.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 2, 3, 4}));
  EXPECT_TRUE(db_->select_int64s("SELECT song_id FROM songs WHERE song_id > 9", ids));
  EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace orm
