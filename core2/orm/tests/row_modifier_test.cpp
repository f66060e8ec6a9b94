/*
 * Checks how records are written: insert, update and remove, singly and in batches, with the
 * values bound, the keys stored and the results reported. A test fills a record and writes it
 * inside a transaction, because the writers refuse to work in autocommit mode. It then mostly
 * looks at the table with SQL of its own through strings() or number(), independently of the row
 * reader. Results come back as query_result, which carries the status of the write itself. The
 * last two tests run without a transaction, or with one that failed to begin, and look for the
 * refusal on stderr.
 */
#include "orm/row_modifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "orm/tests/test_db.h"
#include "orm/tests/test_rows.h"
#include "orm/transaction.h"
#include "orm/write_mutex.h"
#include "utils/testing/wait_until.h"

namespace orm {
namespace {

using namespace test_rows;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class RowModifierTest : public schema_fixture {
 protected:
  // Only the name is set; genre_id keeps its initial 0 until an insert stores a key, which lets
  // tests tell written records from failed ones.
  static std::vector<genre> genres(std::initializer_list<const char*> names) {
    std::vector<genre> out;
    for (const char* name : names) {
      out.emplace_back();
      out.back().genre_name = name;
    }
    return out;
  }
};

TEST_F(RowModifierTest, InsertStoresTheNewIdInTheKey) {
  transaction t(*db_);
  genre g;
  g.genre_id = 77;  // an autoincrement key is never bound
  g.genre_name = "rock";
  row_inserter<genre> inserter(db_->proxy());
  const query_result inserted = db_->exec_insert(inserter, g);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(inserted.status().code(), SQLITE_DONE);
  // The 77 is overwritten with the id that SQLite assigned.
  EXPECT_EQ(g.genre_id, 1);
  genre h;
  h.genre_name = "jazz";
  EXPECT_TRUE(db_->exec_insert(inserter, h));  // the same statement, reset in between
  EXPECT_EQ(h.genre_id, 2);
  EXPECT_EQ(strings("SELECT genre_name FROM genres ORDER BY genre_id"),
            (std::vector<std::string>{"rock", "jazz"}));
}

// A record writer answers the reason of its own failure: later records of
// the same batch and later statements on the connection leave it as it was.
TEST_F(RowModifierTest, AFailedWriteKeepsItsReasonAfterLaterStatements) {
  transaction t(*db_);
  genre rock;
  rock.genre_name = "rock";
  ASSERT_TRUE(db_->insert(rock));
  // The copy carries id 1 as well, but since that key is not bound, the collision is on the name
  // and not on the primary key.
  genre again = rock;
  std::vector<genre> batch = genres({"", "jazz"});  // "" is NULL
  // Elements of a braced list are evaluated left to right, so the single insert runs before the
  // batch.
  const query_result answers[] = {
      db_->insert(again),      // a second "rock": UNIQUE
      db_->insert_all(batch),  // the first record: NOT NULL, then "jazz" is written
  };
  // A statement that succeeds clears the connection's message. The reasons checked below must
  // therefore have been kept in the answers when the writes failed.
  ASSERT_TRUE(db_->exec("CREATE TABLE later (v INTEGER)"));
  ASSERT_EQ(test_support::connection_message(*db_), "not an error");
  EXPECT_FALSE(answers[0]);
  EXPECT_EQ(answers[0].status().code(), SQLITE_CONSTRAINT);
  EXPECT_EQ(answers[0].status().message(), "UNIQUE constraint failed: genres.genre_name");
  EXPECT_FALSE(answers[1]);
  EXPECT_EQ(answers[1].status().code(), SQLITE_CONSTRAINT);
  EXPECT_EQ(answers[1].status().message(), "NOT NULL constraint failed: genres.genre_name");
  // "rock" has id 1 and the two failed inserts used up none, so "jazz" gets 2.
  EXPECT_EQ(batch[1].genre_id, 2);
}

TEST_F(RowModifierTest, InsertAllStoresTheRowsAroundAFailedOne) {
  std::vector<genre> rows = genres({"a", "", "c"});  // "" is NULL: NOT NULL fails
  transaction t(*db_);
  // The batch goes on after the failed record, and the success of "c" must not hide that failure
  // in the result.
  const query_result written = db_->insert_all(rows);
  EXPECT_FALSE(written);
  EXPECT_EQ(written.status().code(), SQLITE_CONSTRAINT);  // the failed row's code
  EXPECT_EQ(rows[0].genre_id, 1);
  EXPECT_EQ(rows[1].genre_id, 0);  // a failed insert sets no key
  EXPECT_EQ(rows[2].genre_id, 2);
  EXPECT_EQ(strings("SELECT genre_name FROM genres ORDER BY genre_id"),
            (std::vector<std::string>{"a", "c"}));

  // A constraint failure undoes its own statement only; the transaction stays open and a later
  // batch starts with a clean result.
  std::vector<genre> clean = genres({"d", "e"});
  EXPECT_TRUE(db_->insert_all(clean));
}

TEST_F(RowModifierTest, UpdateAllStoresTheRowsAroundAFailedOne) {
  std::vector<genre> rows = genres({"a", "b", "c"});
  transaction t(*db_);
  ASSERT_TRUE(db_->insert_all(rows));
  rows[0].genre_name = "A2";
  // Uniqueness is checked per statement and the records are written in order: row 3 is still
  // called "c" when row 2 asks for that name. That row 3 becomes "C2" right afterwards does not
  // help, so row 2 stays "b".
  rows[1].genre_name = "c";  // UNIQUE fails
  rows[2].genre_name = "C2";
  EXPECT_FALSE(db_->update_all(rows));
  EXPECT_EQ(strings("SELECT genre_name FROM genres ORDER BY genre_id"),
            (std::vector<std::string>{"A2", "b", "C2"}));
}

TEST_F(RowModifierTest, EmptyRangesTouchNothing) {
  auto traced = test_support::open_db(path(), true);
  std::vector<genre> none;
  // Begun before the capture starts, so that its own trace lines are not counted. On this traced
  // connection an empty capture then means that the three calls ran no statement.
  transaction t(*traced);
  CaptureStderr();
  EXPECT_TRUE(traced->insert_all(none));
  EXPECT_TRUE(traced->update_all(none));
  EXPECT_TRUE(traced->remove_all(none));
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(RowModifierTest, RemoveAllDeletesByKey) {
  std::vector<genre> rows = genres({"a", "b", "c"});
  transaction t(*db_);
  ASSERT_TRUE(db_->insert_all(rows));
  // Leaves "a" and "c" in the vector, with ids 1 and 3. The surviving "b" shows that rows are
  // matched by key and not by their position in the batch.
  rows.erase(rows.begin() + 1);
  EXPECT_TRUE(db_->remove_all(rows));
  EXPECT_EQ(strings("SELECT genre_name FROM genres"), (std::vector<std::string>{"b"}));
}

TEST_F(RowModifierTest, EmptyTextIsWrittenAsNull) {
  transaction t(*db_);
  song s;
  s.song_filename = "/m/a.mp3";
  ASSERT_TRUE(db_->insert(s));
  EXPECT_EQ(strings("SELECT typeof(song_title) FROM songs"), (std::vector<std::string>{"null"}));
  s.song_title = "Title";
  ASSERT_TRUE(db_->update(s));
  EXPECT_EQ(strings("SELECT typeof(song_title) FROM songs"), (std::vector<std::string>{"text"}));
  // An update with an emptied text has to turn the stored value back into NULL, not leave "Title"
  // or write an empty text.
  s.song_title.clear();
  ASSERT_TRUE(db_->update(s));
  EXPECT_EQ(strings("SELECT typeof(song_title) FROM songs"), (std::vector<std::string>{"null"}));
  // Integers are never NULL.
  EXPECT_EQ(strings("SELECT typeof(song_track) FROM songs"), (std::vector<std::string>{"integer"}));

  song back;
  // A NULL column must overwrite what the record held before, so the old text may not survive the
  // select.
  back.song_title = "stale";
  ASSERT_TRUE(db_->select("SELECT * FROM songs", back));
  EXPECT_EQ(back.song_title, "");
}

// The key binder binds a key text as it is: an empty key names the row
// whose key is the empty text, not NULL.
TEST_F(RowModifierTest, EmptyKeyTextIsBoundAsText) {
  ASSERT_TRUE(db_->exec("INSERT INTO kv_store VALUES ('', 'v'), ('x', 'v')"));
  transaction t(*db_);
  // The key stays the empty string. Bound as NULL it would match no row, because a comparison with
  // NULL is not true in SQL, and changes() would be 0.
  kv_entry e;
  e.kv_value = "w";
  ASSERT_TRUE(db_->update(e));
  EXPECT_EQ(db_->changes(), 1);
  EXPECT_EQ(strings("SELECT kv_value FROM kv_store ORDER BY kv_key"),
            (std::vector<std::string>{"w", "v"}));
  std::vector<kv_entry> one = {e};
  ASSERT_TRUE(db_->remove_all(one));
  EXPECT_EQ(strings("SELECT kv_key FROM kv_store"), (std::vector<std::string>{"x"}));
}

TEST_F(RowModifierTest, TriggerKeptAndInsertOnlyColumnsAreLeftAlone) {
  transaction t(*db_);
  genre g;
  g.genre_name = "rock";
  g.genre_song_count = 5;  // never written
  ASSERT_TRUE(db_->insert(g));
  EXPECT_EQ(number("SELECT genre_song_count FROM genres"), 0);
  // Gives the stored count a value that differs from the record's 5 and from the default 0, so an
  // update that wrote the column would be noticed.
  ASSERT_TRUE(db_->exec("UPDATE genres SET genre_song_count = 7"));
  g.genre_name = "Rock";
  ASSERT_TRUE(db_->update(g));
  EXPECT_EQ(number("SELECT genre_song_count FROM genres"), 7);

  label l;
  l.label_code = 1;
  l.label_created = 1234;
  ASSERT_TRUE(db_->insert(l));
  // The creation time is written by the insert and left out of the update: the record says 999
  // while the row keeps 1234.
  l.label_created = 999;
  ASSERT_TRUE(db_->update(l));
  EXPECT_EQ(number("SELECT label_created FROM labels"), 1234);
}

TEST_F(RowModifierTest, UpdateOfAGoneRowSucceedsAndChangesNothing) {
  transaction t(*db_);
  genre g;
  g.genre_id = 99;
  g.genre_name = "nowhere";
  // To SQLite an UPDATE that matches no row is a success. A caller who needs to know whether the
  // row was there has to look at changes().
  const query_result updated = db_->update(g);
  EXPECT_TRUE(updated);
  EXPECT_EQ(updated.status().code(), SQLITE_DONE);
  EXPECT_EQ(db_->changes(), 0);
}

TEST_F(RowModifierTest, StampedColumnsTakeOneTimePerRecord) {
  transaction t(*db_);
  row_inserter<stamped> inserter(db_->proxy());
  stamped a;
  a.st_name = "a";
  a.st_created = 5;  // replaced by the current time
  // Brackets the insert between two clock readings, so the stamp can be checked without knowing
  // its exact value.
  const std::int64_t before = std::time(nullptr);
  ASSERT_TRUE(db_->exec_insert(inserter, a));
  EXPECT_GE(a.st_created, before);
  EXPECT_LE(a.st_created, std::time(nullptr));
  // Both columns must come from one clock reading; two readings could fall on either side of a
  // second's change.
  EXPECT_EQ(a.st_created32, static_cast<std::int32_t>(a.st_created));
  EXPECT_EQ(a.st_changed, 0);  // stamped on update only
  EXPECT_EQ(number("SELECT st_created FROM stamped WHERE st_id = 1"), a.st_created);

  // The next record of the batch takes the time again.
  ASSERT_TRUE(core2::testing::wait_until([&] { return std::time(nullptr) != a.st_created; }));
  // The clock has moved on by at least a second here, so a time taken once per inserter instead of
  // once per record would fail the comparison below.
  stamped b;
  b.st_name = "b";
  ASSERT_TRUE(db_->exec_insert(inserter, b));
  EXPECT_GT(b.st_created, a.st_created);
  EXPECT_EQ(b.st_created32, static_cast<std::int32_t>(b.st_created));

  const std::int64_t created = a.st_created;
  ASSERT_TRUE(db_->update(a));
  // The strict comparison holds because of the wait above. The update stamps st_changed in the
  // record as well as in the row, and leaves the creation time alone.
  EXPECT_GT(a.st_changed, created);
  EXPECT_EQ(a.st_created, created);
  EXPECT_EQ(number("SELECT st_changed FROM stamped WHERE st_id = 1"), a.st_changed);
}

TEST_F(RowModifierTest, ReferencesBindTheReferencedKey) {
  ASSERT_TRUE(db_->exec("INSERT INTO artists (artist_name) VALUES ('Nina')"));
  transaction t(*db_);
  artist nina;
  nina.artist_id = 1;
  song s;
  s.song_filename = "/m/a.mp3";
  s.song_artist.set(*db_, &nina, false);  // key only
  ASSERT_TRUE(db_->insert(s));
  // The album was never set and is stored as NULL. Its typeof is selected because joining a NULL
  // with || would make the whole text NULL.
  EXPECT_EQ(strings("SELECT song_artist_id || '/' || typeof(song_album_id) FROM songs"),
            (std::vector<std::string>{"1/null"}));

  sync_point sp;
  sp.sp_name = "phone";
  ASSERT_TRUE(db_->insert(sp));
  sp_song link;
  // The inserts above stored the new ids in s and sp, and those ids are what the link row binds;
  // linking before inserting would find no keys to bind.
  link.sps_song.set(*db_, &s, true);
  link.sps_sp.set(*db_, &sp, true);
  ASSERT_TRUE(db_->insert(link));
  EXPECT_EQ(strings("SELECT sps_song_id || '/' || sps_sp_id FROM sp_songs"),
            (std::vector<std::string>{"1/1"}));
}

// sp_songs is keyed by its two references: deleting a row binds the
// referenced keys into the key clause.
TEST_F(RowModifierTest, TableKeyedByReferencesDeletesByThem) {
  ASSERT_TRUE(
      db_->exec("INSERT INTO songs (song_filename) VALUES ('/1'), ('/2');"
                "INSERT INTO sync_points (sp_name) VALUES ('phone');"
                "INSERT INTO sp_songs VALUES (1, 1), (2, 1);"));
  std::vector<sp_song> links;
  ASSERT_TRUE(db_->select_list("SELECT * FROM sp_songs ORDER BY sps_song_id", links));
  ASSERT_EQ(links.size(), 2u);
  ASSERT_FALSE(links[1].sps_song.loaded());  // key only: enough to delete by
  // Leaves the link (2, 1). Both rows share sync point 1, so a key clause on sps_sp_id alone would
  // delete two rows; one change, with song 1 remaining, shows that both columns are compared.
  links.erase(links.begin());
  transaction t(*db_);
  EXPECT_TRUE(db_->remove_all(links));
  EXPECT_EQ(db_->changes(), 1);
  EXPECT_EQ(strings("SELECT sps_song_id FROM sp_songs"), (std::vector<std::string>{"1"}));
}

TEST_F(RowModifierTest, ValuesRoundTrip) {
  transaction t(*db_);
  song s;
  s.song_filename = "/m/\xc3\xa9t\xc3\xa9.mp3";
  // Above the signed 32-bit maximum of 2147483647. Sign-extended on its way into the 64-bit column
  // it would be stored as -1294967296.
  s.song_filesize = 3000000000u;
  s.song_track = -7;
  s.song_gain = -1.5;
  ASSERT_TRUE(db_->insert(s));
  label l;
  // Needs more than 32 bits, so a key cut to an int anywhere on the way would come back as 0.
  l.label_code = 1LL << 40;
  l.label_kind_ = label_kind::special;
  ASSERT_TRUE(db_->insert(l));
  ASSERT_TRUE(t.commit());

  song back;
  ASSERT_TRUE(db_->select("SELECT * FROM songs", back));
  EXPECT_EQ(back.song_filename, s.song_filename);
  EXPECT_EQ(back.song_filesize, 3000000000u);
  EXPECT_EQ(number("SELECT song_filesize FROM songs"), 3000000000LL);  // zero-extended
  EXPECT_EQ(back.song_track, -7);
  EXPECT_EQ(back.song_gain, -1.5);
  label lb;
  ASSERT_TRUE(db_->select("SELECT * FROM labels", lb));
  EXPECT_EQ(lb.label_code, 1LL << 40);
  EXPECT_EQ(lb.label_kind_, label_kind::special);
  // The enum is stored as its underlying number, and a negative one has to survive both
  // directions.
  EXPECT_EQ(number("SELECT label_kind FROM labels"), -2);
}

TEST_F(RowModifierTest, RemoverAndUpdaterWorkOnTheirOwn) {
  std::vector<genre> rows = genres({"a", "b"});
  transaction t(*db_);
  ASSERT_TRUE(db_->insert_all(rows));
  row_updater<genre> updater(db_->db());
  rows[0].genre_name = "z";
  EXPECT_TRUE(db_->exec_update(updater, rows[0]));
  row_remover<genre> remover(db_->db());
  // The remover answers with the bare SQLite code, whereas exec_update gives a query_result.
  EXPECT_EQ(remover.remove(rows[1]), SQLITE_DONE);
  EXPECT_EQ(strings("SELECT genre_name FROM genres"), (std::vector<std::string>{"z"}));
}

// A write outside a transaction is a caller's bug: it is reported as an
// error line and an error code, and the process goes on.
TEST_F(RowModifierTest, WriteOutsideATransactionIsRefusedWithAnErrorLine) {
  // The refusals are looked for as error lines, so the error log is switched on before stderr is
  // captured.
  core2::enable_error_log();
  std::vector<genre> rows = genres({"a", "b"});
  CaptureStderr();
  const query_result refused = db_->insert(rows[0]);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.status().code(), SQLITE_MISUSE);
  EXPECT_FALSE(db_->insert_all(rows));
  EXPECT_FALSE(db_->update(rows[0]));
  EXPECT_FALSE(db_->remove_all(rows));
  const std::string err = GetCapturedStderr();
  // One line per refused record: insert 1, insert_all 2, update 1 and remove_all 2 make 6. A batch
  // does not stop at its first refusal.
  EXPECT_EQ(count_lines(err, ""), 6) << err;
  EXPECT_NE(err.find(": ERROR: _row_modifier::insert: !_row_modifier<T>::_db.is_autocommit()\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(": ERROR: _row_modifier::update: !_row_modifier<T>::_db.is_autocommit()\n"),
            std::string::npos);
  EXPECT_NE(err.find(": ERROR: _row_modifier::remove: !_row_modifier<T>::_db.is_autocommit()\n"),
            std::string::npos);
  // A refused insert leaves the key as it was, like a failed one.
  EXPECT_EQ(rows[0].genre_id, 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM genres"), 0);
}

// "BEGIN IMMEDIATE" fails when another process holds the database longer
// than the busy timeout: the scope has no transaction, and the row writers
// refuse instead of writing in autocommit mode.
TEST_F(RowModifierTest, FailedBeginRefusesWritesWithoutAborting) {
  core2::enable_error_log();
  // A short busy timeout lets the blocked BEGIN give up quickly.
  auto impatient = test_support::open_db(path(), false, 20);
  auto other = test_support::open_db(path());
  // The other connection stands for another process: it writes without
  // the process-wide lock.
  ASSERT_EQ(other->db().exec("BEGIN IMMEDIATE"), SQLITE_OK);
  CaptureStderr();
  {
    // The scope is entered although BEGIN failed, so callers must ask began(). The connection is
    // still in autocommit mode, which is what the writers detect.
    transaction t(*impatient);
    EXPECT_FALSE(t.began());
    genre g;
    g.genre_name = "a";
    const query_result refused = impatient->insert(g);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.status().code(), SQLITE_MISUSE);
  }
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("!_row_modifier<T>::_db.is_autocommit()"), std::string::npos) << err;
  // After the scope nothing may still hold the process-wide write lock, even though the
  // transaction never began.
  EXPECT_EQ(write_mutex::depth(), 0);
  // Ends the other connection's transaction. The count of 0 then shows that the refused insert did
  // not slip through in autocommit mode.
  ASSERT_EQ(other->db().exec("ROLLBACK"), SQLITE_OK);
  EXPECT_EQ(number("SELECT COUNT(*) FROM genres"), 0);
}

}  // namespace
}  // namespace orm
