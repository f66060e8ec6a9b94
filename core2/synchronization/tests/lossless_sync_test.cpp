// Library sync loses nothing: each case is a fault once seen between two
// libraries (changes made before a device's first merge, deletions against
// later edits, edits of different fields, playlist order and the case of a
// rename, skipped items, content hash 0), checked through the real diff
// and the real merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music_library/playlists.h"
#include "orm/sqlite3stmt.h"
#include "orm/tests/test_db.h"
#include "orm/transaction.h"
#include "synchronization/tests/sync_device.h"
#include "synchronization/tests/sync_harness.h"
#include "synchronization/tests/test_clock.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::pull;
using testing::sync_device;
using testing::test_clock;
using testing::test_server_id;

using strings = std::vector<std::string>;

class lossless_sync_test : public ::testing::Test {
 protected:
  void SetUp() override {
    test_clock::install();
    test_clock::set_now(1700000000);
    const std::string round = std::to_string(++round_);
    a_ = std::make_unique<sync_device>(dir_.file("a" + round + ".db"), "store-a");
    b_ = std::make_unique<sync_device>(dir_.file("b" + round + ".db"), "store-b");
  }
  std::string folder() { return dir_.path().string(); }
  testing::pull_result pulls(sync_device& self, sync_device& peer) {
    return pull(self, peer, folder());
  }
  // Both directions, twice, so that whatever one merge writes back travels
  // too.
  void rounds(int n = 2) {
    for (int i = 0; i < n; ++i) {
      pulls(*a_, *b_);
      pulls(*b_, *a_);
    }
  }
  static strings list(sync_device& d, const orm::bound_sql& sql) {
    strings out;
    EXPECT_TRUE(d.db().select_strings(sql, out)) << sql.text;
    return out;
  }
  static strings titles(sync_device& d) {
    return list(d, "SELECT song_title FROM songs ORDER BY song_title");
  }
  static std::string song_row(sync_device& d, const std::string& const_title) {
    std::string row;
    EXPECT_FALSE(
        d.db()
            .select_string({"SELECT s.song_title || '|' || COALESCE(s.song_year, '') || '|' || "
                            "COALESCE(s.song_copyright, '') || '|' || COALESCE(s.song_track, '') "
                            "FROM songs s JOIN "
                            "const_songs c USING (song_id) WHERE c.song_title = ?",
                            {const_title}},
                           row)
            .failed());
    return row;
  }
  static void exec(sync_device& d, const orm::bound_sql& sql) {
    const orm::status done = orm::test_support::exec_sql(d.db(), sql);
    ASSERT_TRUE(done) << sql.text << ": " << done.to_string();
  }
  static std::int64_t playlist(sync_device& d, const std::string& name) {
    orm::sqlite3stmt find(d.db().db(), "SELECT playlist_id FROM playlists WHERE playlist_name = ?");
    find.bind_string(1, name);
    return find.step() == SQLITE_ROW ? find.column_int64(0) : 0;
  }
  static std::int64_t song(sync_device& d, const std::string& title) {
    orm::sqlite3stmt find(d.db().db(), "SELECT song_id FROM songs WHERE song_title = ?");
    find.bind_string(1, title);
    return find.step() == SQLITE_ROW ? find.column_int64(0) : 0;
  }
  static void create_playlist(sync_device& d, const std::string& name) {
    orm::sqlite3stmt insert(d.db().db(), "INSERT INTO playlists (playlist_name) VALUES (?)");
    insert.bind_string(1, name);
    ASSERT_EQ(insert.step(), SQLITE_DONE) << name;
  }
  static void add_to(sync_device& d, const std::string& name, const std::string& title) {
    orm::transaction t(d.db());
    const std::int64_t p = playlist(d, name);
    const std::int64_t size =
        d.number({"SELECT COUNT(*) FROM playlist_songs WHERE pls_playlist_id = ?", {p}});
    ASSERT_TRUE(
        insert_playlist_songs(d.db(), p, {song(d, title)}, static_cast<std::uint32_t>(size)));
  }
  // Puts song `title` at position `order` of playlist `name` (a reorder
  // is such writes in one transaction).
  static void put_at(sync_device& d, const std::string& name, int order, const std::string& title) {
    exec(d, {"UPDATE playlist_songs SET pls_song_id = ? WHERE pls_playlist_id = ? AND "
             "pls_song_order = ?",
             {song(d, title), playlist(d, name), order}});
  }
  // A playlist's song titles in their order.
  static strings entries(sync_device& d, const std::string& name) {
    return list(d, {"SELECT song_title FROM playlist_songs JOIN playlists ON pls_playlist_id = "
                    "playlist_id JOIN const_songs ON pls_song_id = song_id WHERE playlist_name = ? "
                    "ORDER BY pls_song_order",
                    {name}});
  }
  // An edit of every song: the SET clause, at `delay` seconds after a start.
  struct timed_edit {
    const char* set;
    int delay;
  };
  // Runs the edits of A and B in the order of their times.
  void edit_in_time(std::int64_t start, const std::vector<timed_edit>& on_a,
                    const std::vector<timed_edit>& on_b) {
    std::vector<std::pair<timed_edit, sync_device*>> edits;
    for (const timed_edit& e : on_a) edits.emplace_back(e, a_.get());
    for (const timed_edit& e : on_b) edits.emplace_back(e, b_.get());
    std::stable_sort(edits.begin(), edits.end(),
                     [](const auto& x, const auto& y) { return x.first.delay < y.first.delay; });
    for (const auto& e : edits) {
      test_clock::set_now(start + e.first.delay);
      exec(*e.second, std::string("UPDATE songs SET ") + e.first.set);
    }
  }
  // Pulls both ways until whatever one merge writes back has travelled,
  // A first or B first.
  void merge_both_ways(bool a_first) {
    if (a_first) {
      rounds();
    } else {
      pulls(*b_, *a_);
      pulls(*a_, *b_);
      pulls(*b_, *a_);
    }
  }
  // A case of edits of Song 1 on both devices.
  struct field_case {
    const char* name;
    bool merged_before;  // A changes the year to 1970 and both merge, first
    std::vector<timed_edit> a_edits;
    std::vector<timed_edit> b_edits;
    const char* expected;  // song_row of Song 1 on both devices at the end
  };
  // Runs `c` with either device merging first, from two new libraries
  // (B's without field times when asked): Song 1 ends as expected on
  // both, and no field keeps a merge's time for its change.
  void check_field_case(const field_case& c, bool b_keeps_no_field_times) {
    for (const bool a_first : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (a_first ? ", A merges first" : ", B merges first"));
      SetUp();
      if (b_keeps_no_field_times) {
        exec(*b_, "DROP TRIGGER song_field_times_trigger");
        exec(*b_, "DROP TABLE song_field_times");
      }
      add_songs(*b_, 1, 1);
      rounds(1);
      const std::int64_t start = test_clock::now();
      if (c.merged_before) {
        test_clock::set_now(start + 10);
        exec(*a_, "UPDATE songs SET song_year = 1970");
        test_clock::set_now(start + 12);
        rounds();
        ASSERT_EQ(song_row(*b_, "Song 1"), "Song 1|1970||-1");
      }
      edit_in_time(start, c.a_edits, c.b_edits);
      test_clock::set_now(start + 100);
      merge_both_ways(a_first);
      EXPECT_EQ(song_row(*a_, "Song 1"), c.expected);
      EXPECT_EQ(song_row(*b_, "Song 1"), c.expected);
      const orm::bound_sql merge_stamped = {
          "SELECT COUNT(*) FROM song_field_times WHERE sft_time >= ?", {start + 100}};
      EXPECT_EQ(a_->number(merge_stamped), 0);
      if (!b_keeps_no_field_times) {
        EXPECT_EQ(b_->number(merge_stamped), 0);
      }
    }
  }
  // B with 12 songs, both in sync; B's library copied as a backup would,
  // then 4 years edited on B, which A merges. Answers the backup's path.
  std::string back_up_b_then_edit() {
    add_songs(*b_, 1, 12);
    rounds();
    const std::string backup = dir_.file("b-backup.db");
    b_->save_copy(backup);
    for (int i = 1; i <= 4; ++i) {
      test_clock::advance(2);
      exec(*b_, {"UPDATE songs SET song_year = ? WHERE song_title = ?",
                 {1990 + i, "Song " + std::to_string(i)}});
    }
    rounds();
    return backup;
  }
  void add_songs(sync_device& d, int first, int last) {
    for (int i = first; i <= last; ++i)
      d.add_song("Song " + std::to_string(i), "Artist", "Album", 100 + i,
                 test_server_id(static_cast<std::uint32_t>(i), 0x100));
  }

  testing::temp_dir dir_;
  std::unique_ptr<sync_device> a_, b_;
  int round_ = 0;
};

// B's library is replaced by an older copy of itself: its change log ends
// before the position A has merged, and its next changes take ids A has
// seen. First with fewer changes since the restore than A had merged (A's
// position is past B's log), then, restored again, with more: everything B
// does after each restore reaches A, and what B lost comes back from A.
TEST_F(lossless_sync_test, a_library_restored_from_an_older_copy_converges) {
  const std::string backup = back_up_b_then_edit();
  ASSERT_EQ(song_row(*a_, "Song 4"), "Song 4|1994||-1");
  const std::int64_t merged = a_->remote_position_of(*b_);

  SCOPED_TRACE("restored, fewer changes since");
  b_->restore_copy(backup);
  test_clock::advance(2);
  exec(*b_, "UPDATE songs SET song_year = 2001 WHERE song_title = 'Song 5'");
  ASSERT_LT(b_->number("SELECT MAX(cl_id) FROM change_log"), merged);
  const testing::pull_result whole = pulls(*a_, *b_);
  EXPECT_TRUE(whole.summary.whole_library_again);
  EXPECT_EQ(song_row(*a_, "Song 5"), "Song 5|2001||-1");
  rounds();
  EXPECT_EQ(song_row(*b_, "Song 4"), "Song 4|1994||-1") << "B did not get back what it lost";

  SCOPED_TRACE("restored again, more changes since");
  b_->restore_copy(backup);
  const std::int64_t asked = a_->remote_position_of(*b_);
  for (int i = 0; b_->number("SELECT MAX(cl_id) FROM change_log") < asked + 2; ++i) {
    test_clock::advance(1);
    exec(*b_, {"UPDATE songs SET song_disc_number = ? WHERE song_title = ?",
               {i + 2, "Song " + std::to_string(7 + i % 6)}});
  }
  exec(*b_, "UPDATE songs SET song_year = 2002 WHERE song_title = 'Song 6'");
  const testing::pull_result changed = pulls(*a_, *b_);
  EXPECT_TRUE(changed.summary.history_changed);
  EXPECT_EQ(a_->remote_position_of(*b_), 0) << "the next pull asks for the whole library";
  rounds();
  // Every change B made after the restore reached A.
  const std::string discs =
      "SELECT song_title || ':' || COALESCE(song_disc_number, '') FROM songs ORDER BY song_title";
  EXPECT_EQ(list(*a_, discs), list(*b_, discs));
  EXPECT_EQ(song_row(*a_, "Song 6"), "Song 6|2002||-1");
  EXPECT_EQ(song_row(*b_, "Song 5"), "Song 5|2001||-1") << "B did not get back what it lost";
  EXPECT_EQ(song_row(*b_, "Song 4"), "Song 4|1994||-1") << "B did not get back what it lost";
  EXPECT_EQ(titles(*a_), titles(*b_));
  // And the history is one again: the next rounds merge incrementally.
  const testing::pull_result next = pulls(*a_, *b_);
  EXPECT_FALSE(next.summary.history_changed || next.summary.whole_library_again);
}

// Another tool rewrites a file's tags on B, whose song A holds: B's rescan
// gives the song a new content hash, A follows it, and the song stays one
// song on both devices, through incremental rounds and through the whole
// copy B sends after a restore of a backup taken before or after the
// change (after which B's import reads the file again).
TEST_F(lossless_sync_test, a_song_whose_content_hash_changed_stays_one_song) {
  for (const bool backup_after_change : {false, true}) {
    SCOPED_TRACE(backup_after_change ? "backup taken after the change"
                                     : "backup taken before the change");
    SetUp();
    add_songs(*b_, 1, 3);
    rounds();
    const std::string backup = dir_.file("b-backup-" + std::to_string(round_) + ".db");
    if (!backup_after_change) b_->save_copy(backup);
    test_clock::advance(2);
    exec(*b_, "UPDATE songs SET song_content_hash = 7007 WHERE song_title = 'Song 2'");
    rounds();
    const std::string hashes =
        "SELECT song_title || '|' || song_content_hash || '|' || song_server_id FROM songs "
        "ORDER BY song_title, song_content_hash";
    EXPECT_EQ(list(*a_, hashes), list(*b_, hashes));
    if (backup_after_change) b_->save_copy(backup);
    test_clock::advance(2);
    exec(*b_, "UPDATE songs SET song_year = 1999 WHERE song_title = 'Song 3'");
    rounds();
    b_->restore_copy(backup);
    test_clock::advance(2);
    // The file is still the rewritten one: B's next import reads it again.
    if (!backup_after_change)
      exec(*b_, "UPDATE songs SET song_content_hash = 7007 WHERE song_title = 'Song 2'");
    rounds();
    EXPECT_EQ(titles(*a_), (strings{"Song 1", "Song 2", "Song 3"}));
    EXPECT_EQ(titles(*b_), (strings{"Song 1", "Song 2", "Song 3"}));
    EXPECT_EQ(list(*a_, hashes), list(*b_, hashes));
    EXPECT_EQ(song_row(*b_, "Song 3"), "Song 3|1999||-1") << "B did not get back what it lost";
  }
}

// Three rips of one song with identical tags (so one server id) on A, B
// holding copies of them: another tool rewrites one rip's file, then the
// user imports a fourth rip. Each copy on B follows its own file: B ends
// with the rips A holds, each with its own hash, and nothing else, both
// ways through incremental rounds.
TEST_F(lossless_sync_test, twins_with_identical_tags_each_keep_their_own_file) {
  const std::string server_id = test_server_id(7, 0x100);
  auto rip = [&](int n, std::int32_t hash) {
    testing::song_spec s{"Twin", "Artist", "Album", hash, server_id, ""};
    s.file = "/music/rip" + std::to_string(n) + ".mp3";
    a_->add_song(s);
  };
  rip(1, 11);
  rip(2, 12);
  rip(3, 13);
  rounds();
  const std::string files =
      "SELECT c.song_filename || '|' || s.song_content_hash FROM songs s JOIN const_songs c "
      "USING (song_id) ORDER BY 1";
  ASSERT_EQ(list(*b_, files),
            (strings{"/music/rip1.mp3|11", "/music/rip2.mp3|12", "/music/rip3.mp3|13"}));

  test_clock::advance(2);
  exec(*a_,
       "UPDATE songs SET song_content_hash = 2, song_year = 2002 WHERE song_filename = "
       "'/music/rip2.mp3'");
  rounds();
  EXPECT_EQ(list(*b_, files),
            (strings{"/music/rip1.mp3|11", "/music/rip2.mp3|2", "/music/rip3.mp3|13"}));
  test_clock::advance(2);
  rip(4, 1);
  rounds();
  const strings want{"/music/rip1.mp3|11", "/music/rip2.mp3|2", "/music/rip3.mp3|13",
                     "/music/rip4.mp3|1"};
  EXPECT_EQ(list(*a_, files), want);
  EXPECT_EQ(list(*b_, files), want);
  EXPECT_EQ(b_->number("SELECT COUNT(*) FROM songs WHERE song_year = 2002"), 1);
}

// The other way round: A's copy of a song whose file B holds gets another
// content hash on A (a copy rewritten there, a rehash of the copy). B's
// row is its own file: it keeps the hash of that file, and each device
// keeps one row of the song. Pairing A's row with B's own row would have
// B's file take the copy's hash.
TEST_F(lossless_sync_test, a_copy_rehashed_on_another_device_leaves_the_owners_hash) {
  add_songs(*b_, 1, 3);
  rounds();
  const std::string hashes =
      "SELECT song_title || '|' || song_content_hash || '|' || song_server_id FROM songs "
      "ORDER BY song_title, song_content_hash";
  const strings before = list(*b_, hashes);
  ASSERT_EQ(list(*a_, hashes), before);
  test_clock::advance(2);
  exec(*a_, "UPDATE songs SET song_content_hash = 7007 WHERE song_title = 'Song 2'");
  rounds();
  EXPECT_EQ(list(*b_, hashes), before);
  EXPECT_EQ(titles(*a_), (strings{"Song 1", "Song 2", "Song 3"}));
  EXPECT_EQ(titles(*b_), (strings{"Song 1", "Song 2", "Song 3"}));
}

// As above, restored with more changes since than A had merged, but the
// row at A's position is gone from B's log before A asks: the song it
// names changed again, which moved its row to the end. Only the history
// epoch tells that the log is another one; taken for the same history, A
// would merge what follows its position and miss what B did before it.
TEST_F(lossless_sync_test, a_restored_library_is_told_apart_when_the_row_merged_last_moved_on) {
  const std::string backup = back_up_b_then_edit();
  const std::int64_t asked = a_->remote_position_of(*b_);
  b_->restore_copy(backup);
  // First a change only the restored B makes, then changes up to A's
  // position and past it.
  test_clock::advance(1);
  exec(*b_, "UPDATE songs SET song_copyright = 'after the restore' WHERE song_title = 'Song 12'");
  for (int i = 0; b_->number("SELECT MAX(cl_id) FROM change_log") < asked + 1; ++i) {
    test_clock::advance(1);
    exec(*b_, {"UPDATE songs SET song_disc_number = ? WHERE song_title = ?",
               {i + 2, "Song " + std::to_string(5 + i % 6)}});
  }
  const orm::bound_sql at_asked = {"SELECT cl_rowid FROM change_log WHERE cl_id = ?", {asked}};
  const std::int64_t moved = b_->number(at_asked);
  ASSERT_GT(moved, 0);
  test_clock::advance(1);
  exec(*b_, {"UPDATE songs SET song_track = 12 WHERE song_id = ?", {moved}});
  ASSERT_EQ(b_->number({"SELECT COUNT(*) FROM change_log WHERE cl_id = ?", {asked}}), 0)
      << "the case needs the row at A's position moved on";

  const testing::pull_result changed = pulls(*a_, *b_);
  EXPECT_TRUE(changed.summary.history_changed);
  rounds();
  EXPECT_EQ(list(*a_, "SELECT song_title FROM songs WHERE song_copyright = 'after the restore'"),
            std::vector<std::string>{"Song 12"})
      << "A missed what B did before A's position";
  const std::string discs =
      "SELECT song_title || ':' || COALESCE(song_disc_number, '') FROM songs ORDER BY song_title";
  EXPECT_EQ(list(*a_, discs), list(*b_, discs));
  EXPECT_EQ(song_row(*b_, "Song 4"), "Song 4|1994||-1") << "B did not get back what it lost";
}

// B is restored and deletes a song, then changes past A's position. The
// file A asked for shows B's other history, and A sets its positions back;
// the same file merged once more (a merge the program had already queued)
// must not take A to the file's end, which would skip what B did before
// A's old position: A takes B's whole library next, the deletion with it.
TEST_F(lossless_sync_test, a_file_asked_for_before_the_positions_were_set_back_is_not_merged) {
  const std::string backup = back_up_b_then_edit();
  const std::int64_t asked = a_->remote_position_of(*b_);
  b_->restore_copy(backup);
  test_clock::advance(2);
  exec(*b_, "DELETE FROM songs WHERE song_title = 'Song 7'");
  for (int i = 0; b_->number("SELECT MAX(cl_id) FROM change_log") < asked + 2; ++i) {
    test_clock::advance(1);
    exec(*b_, {"UPDATE songs SET song_disc_number = ? WHERE song_title = 'Song 8'", {i + 2}});
  }
  const testing::pull_result twice = pull(*a_, *b_, folder(), {}, {}, {}, true);
  EXPECT_TRUE(twice.summary.history_changed);
  EXPECT_EQ(a_->remote_position_of(*b_), 0) << "the file was merged again past the gap";
  test_clock::advance(2);
  rounds();
  EXPECT_EQ(titles(*a_), titles(*b_));
  EXPECT_EQ(song(*a_, "Song 7"), 0);
}

// B names a playlist and backs its library up; A merges the playlist and
// B's later edits, so A has merged B's log up to a position past the
// backup's end. Restored, B deletes a song and the playlist: these
// deletions take positions A had merged in B's old history, and the user
// makes the lost edit again. A's copies of both, changed in A's log since
// B last merged A, must not come back to B: A has seen nothing of B's new
// history. Nor may A take B's log for the one it merged where B's changes
// since the restore end exactly at A's position (asked from there, B has
// nothing after it, and merging A's file writes nothing).
TEST_F(lossless_sync_test, deletions_after_a_restore_are_not_undone_by_a_peer_of_the_old_history) {
  for (const bool up_to_the_peers_position : {false, true}) {
    SCOPED_TRACE(up_to_the_peers_position ? "B's log ends at A's position"
                                          : "B's log ends before A's position");
    SetUp();
    add_songs(*b_, 1, 4);
    rounds();
    create_playlist(*b_, "Mix");
    add_to(*b_, "Mix", "Song 1");
    const std::string backup = dir_.file("b-backup-" + std::to_string(round_) + ".db");
    b_->save_copy(backup);
    test_clock::advance(2);
    for (int year = 1992; year <= 1996; ++year)
      exec(*b_, {"UPDATE songs SET song_year = ? WHERE song_title = 'Song 3'", {year}});
    rounds();
    ASSERT_EQ(entries(*a_, "Mix"), strings{"Song 1"});
    b_->restore_copy(backup);
    test_clock::advance(2);
    exec(*b_, "DELETE FROM songs WHERE song_title = 'Song 2'");
    exec(*b_, "DELETE FROM playlists WHERE playlist_name = 'Mix'");
    exec(*b_, "UPDATE songs SET song_year = 1996 WHERE song_title = 'Song 3'");
    const std::int64_t asked = a_->remote_position_of(*b_);
    ASSERT_LE(b_->number("SELECT MAX(cl_id) FROM change_log"), asked)
        << "the case needs B's deletions at positions A merged before the restore";
    for (int disc = 1;
         up_to_the_peers_position && b_->number("SELECT MAX(cl_id) FROM change_log") < asked;
         ++disc)
      exec(*b_, {"UPDATE songs SET song_disc_number = ? WHERE song_title = 'Song 4'", {disc}});
    ASSERT_EQ(b_->number("SELECT MAX(cl_id) FROM change_log") == asked, up_to_the_peers_position);
    pulls(*b_, *a_);
    EXPECT_EQ(titles(*b_), (strings{"Song 1", "Song 3", "Song 4"}));
    EXPECT_EQ(playlist(*b_, "Mix"), 0);
    test_clock::advance(2);
    rounds();
    for (sync_device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(titles(*d), (strings{"Song 1", "Song 3", "Song 4"}));
      EXPECT_EQ(playlist(*d, "Mix"), 0);
      EXPECT_EQ(song_row(*d, "Song 3"), "Song 3|1996||-1");
    }
  }
}

// B's system clock runs an hour ahead and A's an hour behind; both stamp
// on the service's scale (the offset each measured at its login): the
// later edit in real time wins a conflict, and a deletion made after an
// edit elsewhere removes the song.
TEST_F(lossless_sync_test, clocks_an_hour_off_decide_by_what_happened) {
  testing::device_clock_spec ahead, behind;
  ahead.skew = 3600;
  behind.skew = -3600;
  a_ = std::make_unique<sync_device>(dir_.file("a-behind.db"), "store-a", &behind);
  b_ = std::make_unique<sync_device>(dir_.file("b-ahead.db"), "store-b", &ahead);
  add_songs(*b_, 1, 2);
  rounds();
  const std::int64_t start = test_clock::now();
  exec(*b_, "UPDATE songs SET song_year = 1971 WHERE song_title = 'Song 1'");
  exec(*b_, "UPDATE songs SET song_year = 1980 WHERE song_title = 'Song 2'");
  test_clock::set_now(start + 3);
  exec(*a_, "UPDATE songs SET song_year = 1972 WHERE song_title = 'Song 1'");
  exec(*a_, "DELETE FROM songs WHERE song_title = 'Song 2'");
  test_clock::set_now(start + 10);
  rounds();
  EXPECT_EQ(song_row(*a_, "Song 1"), "Song 1|1972||-1");
  EXPECT_EQ(song_row(*b_, "Song 1"), "Song 1|1972||-1");
  EXPECT_EQ(titles(*a_), strings{"Song 1"});
  EXPECT_EQ(titles(*b_), strings{"Song 1"});
}

// A peer whose clock was never corrected stamps an hour ahead: its times
// count as the receiver's time of the merge, so that nothing stored here
// lies in the future and the receiver's clock never runs behind what it
// took.
TEST_F(lossless_sync_test, a_peers_time_later_than_now_counts_as_now) {
  testing::device_clock_spec own;
  a_ = std::make_unique<sync_device>(dir_.file("a-own.db"), "store-a", &own);
  add_songs(*b_, 1, 1);
  rounds();
  const std::int64_t start = test_clock::now();
  exec(*b_, {"UPDATE change_log SET cl_timestamp = ?", {start + 3600}});
  exec(*b_, "UPDATE songs SET song_year = 1971 WHERE song_title = 'Song 1'");
  exec(*b_, {"UPDATE song_field_times SET sft_time = ?", {start + 3600}});
  exec(*b_, {"UPDATE change_log SET cl_timestamp = ? WHERE cl_object_type = 3", {start + 3600}});
  test_clock::set_now(start + 5);
  pulls(*a_, *b_);
  ASSERT_EQ(song_row(*a_, "Song 1"), "Song 1|1971||-1");
  EXPECT_EQ(a_->number("SELECT MAX(cl_timestamp) FROM change_log"), start + 5);
  EXPECT_EQ(a_->number("SELECT MAX(sft_time) FROM song_field_times"), start + 5);
  EXPECT_EQ(a_->clock()->seen_seconds(), start + 5);
  // A's own later change is later than what it took.
  test_clock::set_now(start + 7);
  exec(*a_, "UPDATE songs SET song_year = 1972 WHERE song_title = 'Song 1'");
  EXPECT_EQ(a_->number("SELECT MAX(sft_time) FROM song_field_times"), start + 7);
}

// B's library was copied whole by A before B had merged anything; what B
// does afterwards reaches A.
TEST_F(lossless_sync_test, changes_made_before_the_first_merge_of_a_copied_device_reach_the_peer) {
  add_songs(*b_, 1, 4);
  pulls(*a_, *b_);
  ASSERT_EQ(titles(*a_), (strings{"Song 1", "Song 2", "Song 3", "Song 4"}));
  test_clock::advance(10);
  exec(*b_, "UPDATE songs SET song_year = 1999 WHERE song_title = 'Song 1'");
  add_songs(*b_, 5, 5);
  exec(*b_, "DELETE FROM songs WHERE song_title = 'Song 2'");
  create_playlist(*b_, "Made on B");
  add_to(*b_, "Made on B", "Song 3");
  EXPECT_GT(b_->number("SELECT COUNT(*) FROM change_log WHERE cl_object_type > 0"), 0);
  pulls(*a_, *b_);
  EXPECT_EQ(titles(*a_), (strings{"Song 1", "Song 3", "Song 4", "Song 5"}));
  EXPECT_EQ(song_row(*a_, "Song 1"), "Song 1|1999||-1");
  EXPECT_EQ(entries(*a_, "Made on B"), strings{"Song 3"});
}

// A song deleted on one device and edited on the other 10 s later stays,
// with the edit, whichever device merges first; deleted after the edit,
// it goes on both.
TEST_F(lossless_sync_test, a_deletion_removes_a_song_only_where_nothing_changed_it_later) {
  struct row {
    const char* name;
    bool edit_later;  // the edit on B is 10 s after A's deletion (else 10 s before)
    bool a_merges_first;
  };
  const row rows[] = {
      {"edit later, A merges first", true, true},
      {"edit later, B merges first", true, false},
      {"edit earlier, A merges first", false, true},
      {"edit earlier, B merges first", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    add_songs(*b_, 1, 2);
    rounds(1);
    test_clock::advance(100);
    if (r.edit_later) {
      exec(*a_, "DELETE FROM songs WHERE song_title = 'Song 1'");
      test_clock::advance(10);
      exec(*b_, "UPDATE songs SET song_year = 1984 WHERE song_title = 'Song 1'");
    } else {
      exec(*b_, "UPDATE songs SET song_year = 1984 WHERE song_title = 'Song 1'");
      test_clock::advance(10);
      exec(*a_, "DELETE FROM songs WHERE song_title = 'Song 1'");
    }
    test_clock::advance(10);
    if (r.a_merges_first) {
      rounds();
    } else {
      pulls(*b_, *a_);
      pulls(*a_, *b_);
      pulls(*b_, *a_);
      pulls(*a_, *b_);
    }
    const strings expected = r.edit_later ? strings{"Song 1", "Song 2"} : strings{"Song 2"};
    EXPECT_EQ(titles(*a_), expected);
    EXPECT_EQ(titles(*b_), expected);
    if (r.edit_later) {
      EXPECT_EQ(song_row(*a_, "Song 1"), "Song 1|1984||-1");
      EXPECT_EQ(song_row(*b_, "Song 1"), "Song 1|1984||-1");
    }
  }
}

// A song of A's: A deletes it, then C edits its copy, then B deletes its
// copy. A merges B's deletion (of a song A no longer holds) and then C's
// edit: B's deletion is the latest change, so the song stays deleted, on
// A and on every device that merges A.
TEST_F(lossless_sync_test, a_later_deletion_of_a_song_deleted_here_too_holds_against_an_edit) {
  sync_device c(dir_.file("c.db"), "store-c");
  add_songs(*a_, 1, 2);
  rounds();
  pulls(c, *a_);
  ASSERT_EQ(titles(c), (strings{"Song 1", "Song 2"}));
  test_clock::advance(10);
  exec(*a_, "DELETE FROM songs WHERE song_title = 'Song 1'");
  test_clock::advance(10);
  exec(c, "UPDATE songs SET song_year = 1984 WHERE song_title = 'Song 1'");
  test_clock::advance(10);
  exec(*b_, "DELETE FROM songs WHERE song_title = 'Song 1'");
  test_clock::advance(10);
  pulls(*a_, *b_);
  pulls(*a_, c);
  EXPECT_EQ(titles(*a_), strings{"Song 2"});
  for (int round = 0; round < 2; ++round) {
    pulls(*b_, *a_);
    pulls(c, *a_);
    pulls(*a_, *b_);
    pulls(*a_, c);
    pulls(*b_, c);
    pulls(c, *b_);
  }
  for (sync_device* d : {a_.get(), b_.get(), &c}) EXPECT_EQ(titles(*d), strings{"Song 2"});
}

// A playlist deleted on A and given a song on B 10 s later keeps its
// songs on both devices; deleted after B's last change, it goes on both.
TEST_F(lossless_sync_test, a_deleted_playlist_given_songs_later_elsewhere_keeps_them) {
  for (const bool fill_later : {true, false}) {
    SCOPED_TRACE(fill_later ? "filled later" : "filled earlier");
    SetUp();
    add_songs(*b_, 1, 3);
    create_playlist(*b_, "Road");
    add_to(*b_, "Road", "Song 1");
    rounds(1);
    ASSERT_EQ(entries(*a_, "Road"), strings{"Song 1"});
    test_clock::advance(100);
    if (fill_later) {
      exec(*a_, "DELETE FROM playlists WHERE playlist_name = 'Road'");
      test_clock::advance(10);
      add_to(*b_, "Road", "Song 2");
    } else {
      add_to(*b_, "Road", "Song 2");
      test_clock::advance(10);
      exec(*a_, "DELETE FROM playlists WHERE playlist_name = 'Road'");
    }
    test_clock::advance(10);
    rounds();
    const strings expected = fill_later ? strings{"Song 1", "Song 2"} : strings{};
    EXPECT_EQ(entries(*a_, "Road"), expected);
    EXPECT_EQ(entries(*b_, "Road"), expected);
    EXPECT_EQ(playlist(*a_, "Road") != 0, fill_later);
    EXPECT_EQ(playlist(*b_, "Road") != 0, fill_later);
  }
}

// Different fields of one song edited on two devices: both edits stay.
// The same field: the later edit; in the same second the same device's
// edit on both sides.
TEST_F(lossless_sync_test, edits_of_one_song_on_two_devices_merge_field_by_field) {
  struct row {
    const char* name;
    const char* a_edit;
    int a_delay;  // seconds after the start
    const char* b_edit;
    int b_delay;
    const char* expected;
  };
  const row rows[] = {
      {"different fields, A later", "song_year = 1970", 20, "song_copyright = 'B'", 10,
       "Song 1|1970|B|-1"},
      {"different fields, B later", "song_year = 1970", 10, "song_copyright = 'B'", 20,
       "Song 1|1970|B|-1"},
      {"three fields", "song_year = 1970, song_track = 3", 10, "song_copyright = 'B'", 20,
       "Song 1|1970|B|3"},
      {"same field, A later", "song_year = 1970", 20, "song_year = 1980", 10, "Song 1|1970||-1"},
      {"same field, B later", "song_year = 1970", 10, "song_year = 1980", 20, "Song 1|1980||-1"},
      {"same field, same second", "song_year = 1970", 10, "song_year = 1980", 10,
       "Song 1|1980||-1"},
      {"same and different fields", "song_year = 1970, song_track = 3", 20,
       "song_year = 1980, song_copyright = 'B'", 10, "Song 1|1970|B|3"},
  };
  for (const row& r : rows) {
    for (const bool a_first : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (a_first ? ", A merges first" : ", B merges first"));
      SetUp();
      add_songs(*b_, 1, 1);
      rounds(1);
      const std::int64_t start = test_clock::now();
      test_clock::set_now(start + r.a_delay);
      exec(*a_, std::string("UPDATE songs SET ") + r.a_edit);
      test_clock::set_now(start + r.b_delay);
      exec(*b_, std::string("UPDATE songs SET ") + r.b_edit);
      test_clock::set_now(start + 100);
      if (a_first) {
        rounds();
      } else {
        pulls(*b_, *a_);
        pulls(*a_, *b_);
        pulls(*b_, *a_);
      }
      EXPECT_EQ(song_row(*a_, "Song 1"), r.expected);
      EXPECT_EQ(song_row(*b_, "Song 1"), r.expected);
    }
  }
}

// One song imported on both devices, spelled "ärger x" on B and "Ärger X"
// on A (one song under the library's case folding). B takes A's spelling
// of the title, which neither device ever edited. Then A edits the title,
// and later B edits the copyright: both edits stay on both devices (the
// spelling B took is no change of B's title at B's later change's time).
TEST_F(lossless_sync_test, a_spelling_taken_from_a_peer_never_beats_a_later_edit_of_the_field) {
  const std::string server_id = test_server_id(1, 0x100);
  b_->add_song("\xc3\xa4rger x", "Artist", "Album", 101, server_id);
  test_clock::advance(10);
  a_->add_song("\xc3\x84rger X", "Artist", "Album", 101, server_id);
  pulls(*b_, *a_);
  ASSERT_EQ(song_row(*b_, "\xc3\xa4rger x"), "\xc3\x84rger X|-1||-1");
  test_clock::advance(10);
  exec(*a_, "UPDATE songs SET song_title = song_title || ' (live)'");
  test_clock::advance(10);
  exec(*b_, "UPDATE songs SET song_copyright = 'B'");
  test_clock::advance(10);
  rounds();
  EXPECT_EQ(song_row(*a_, "\xc3\x84rger X"), "\xc3\x84rger X (live)|-1|B|-1");
  EXPECT_EQ(song_row(*b_, "\xc3\xa4rger x"), "\xc3\x84rger X (live)|-1|B|-1");
}

// A field changed on A and merged both ways, then changed on A again:
// against a change of another field on B, both of the latest changes
// stay, whichever device changed later and whichever merges first. The
// same field changed again on both: the later change; in the same second
// the field goes with the song's later change, then with B, on both
// devices.
TEST_F(lossless_sync_test, a_field_changed_again_after_a_merge_keeps_its_latest_change) {
  const field_case cases[] = {
      {"A's year again, B's copyright later",
       true,
       {{"song_year = 1990", 20}},
       {{"song_copyright = 'B'", 30}},
       "Song 1|1990|B|-1"},
      {"A's year again, B's copyright earlier",
       true,
       {{"song_year = 1990", 30}},
       {{"song_copyright = 'B'", 20}},
       "Song 1|1990|B|-1"},
      {"A's year again, B's title later",
       true,
       {{"song_year = 1990", 20}},
       {{"song_title = 'Song 1 (live)'", 30}},
       "Song 1 (live)|1990||-1"},
      {"A's year again, B's year later",
       true,
       {{"song_year = 1990", 20}},
       {{"song_year = 1980", 30}},
       "Song 1|1980||-1"},
      {"A's year again, B's year earlier and its copyright later",
       true,
       {{"song_year = 1990", 20}},
       {{"song_year = 1980", 15}, {"song_copyright = 'B'", 30}},
       "Song 1|1990|B|-1"},
      {"the year in the same second",
       true,
       {{"song_year = 1990", 20}},
       {{"song_year = 1980", 20}},
       "Song 1|1980||-1"},
      {"the year in the same second, A's song changed later",
       true,
       {{"song_year = 1990", 20}, {"song_track = 3", 25}},
       {{"song_year = 1980", 20}},
       "Song 1|1990||3"},
  };
  for (const field_case& c : cases) check_field_case(c, false);
}

// B runs a program that keeps no field times (its library lacks them, so
// its files do too). Each device parses the other's files, and both merge
// by the song's change time as that program does, and end alike:
// different fields changed since the song's first row keep both changes,
// the same field the later change, and a field changed again after a
// merge goes with the song's later change. The fields A takes from B keep
// the time of B's change, not the merge's.
TEST_F(lossless_sync_test, a_peer_without_field_times_merges_by_the_song_change_both_ways) {
  const field_case cases[] = {
      {"different fields",
       false,
       {{"song_year = 1990", 20}},
       {{"song_copyright = 'B'", 30}},
       "Song 1|1990|B|-1"},
      {"the same field, B later",
       false,
       {{"song_year = 1990", 20}},
       {{"song_year = 1980", 30}},
       "Song 1|1980||-1"},
      {"the same field, A later",
       false,
       {{"song_year = 1990", 30}},
       {{"song_year = 1980", 20}},
       "Song 1|1990||-1"},
      {"the same field, B later, A's song later",
       false,
       {{"song_year = 1990", 20}, {"song_track = 3", 40}},
       {{"song_year = 1980", 30}},
       "Song 1|1990||3"},
      {"A's year again, B's copyright later",
       true,
       {{"song_year = 1990", 20}},
       {{"song_copyright = 'B'", 30}},
       "Song 1|1970|B|-1"},
      {"A's year again, B's copyright earlier",
       true,
       {{"song_year = 1990", 30}},
       {{"song_copyright = 'B'", 20}},
       "Song 1|1990|B|-1"},
  };
  for (const field_case& c : cases) check_field_case(c, true);
}

// Songs of one tag key where one copy has content hash 0: every device
// ends with the same songs.
TEST_F(lossless_sync_test, songs_of_one_key_with_content_hash_0_converge) {
  struct row {
    const char* name;
    std::vector<std::int32_t> a_hashes, b_hashes;
  };
  const row rows[] = {
      {"0 here, 5 there", {0}, {5}},          {"0 and 5 here, 5 there", {0, 5}, {5}},
      {"5 here, 0 and 5 there", {5}, {0, 5}}, {"0 here, 5 and 7 there", {0}, {5, 7}},
      {"5 and 7 here, 0 there", {5, 7}, {0}},
  };
  auto dump = [](sync_device& d) {
    return list(d,
                "SELECT song_title || '|' || song_content_hash FROM songs ORDER BY song_title, "
                "song_content_hash");
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    std::uint32_t member = 1;
    for (std::int32_t h : r.a_hashes)
      a_->add_song("Song", "Artist", "Album", h, test_server_id(member++, 0x100));
    for (std::int32_t h : r.b_hashes)
      b_->add_song("Song", "Artist", "Album", h, test_server_id(member++, 0x100));
    rounds(3);
    EXPECT_EQ(dump(*a_), dump(*b_));
  }
}

// Songs added to one playlist on both devices: both end in one order.
// A reorder on one device reaches the other. "Rock" and "rock" end with
// the later name on both.
TEST_F(lossless_sync_test, playlist_order_and_letter_case_travel_and_converge) {
  add_songs(*b_, 1, 5);
  create_playlist(*b_, "Mix");
  add_to(*b_, "Mix", "Song 1");
  rounds(1);
  test_clock::advance(10);
  add_to(*a_, "Mix", "Song 4");
  test_clock::advance(10);
  add_to(*b_, "Mix", "Song 5");
  test_clock::advance(10);
  rounds();
  EXPECT_EQ(entries(*a_, "Mix"), (strings{"Song 1", "Song 5", "Song 4"}));
  EXPECT_EQ(entries(*b_, "Mix"), entries(*a_, "Mix"));

  // A reorder on A: Song 4 to the front.
  test_clock::advance(10);
  {
    orm::transaction t(a_->db());
    put_at(*a_, "Mix", 0, "Song 4");
    put_at(*a_, "Mix", 2, "Song 1");
  }
  ASSERT_EQ(entries(*a_, "Mix"), (strings{"Song 4", "Song 5", "Song 1"}));
  test_clock::advance(10);
  rounds();
  EXPECT_EQ(entries(*b_, "Mix"), (strings{"Song 4", "Song 5", "Song 1"}));
  EXPECT_EQ(entries(*a_, "Mix"), (strings{"Song 4", "Song 5", "Song 1"}));

  // Case: created as "Rock" on A, "rock" on B 10 s later.
  create_playlist(*a_, "Rock");
  add_to(*a_, "Rock", "Song 2");
  test_clock::advance(10);
  create_playlist(*b_, "rock");
  add_to(*b_, "rock", "Song 3");
  test_clock::advance(10);
  rounds();
  const strings names = {"Mix", "rock"};
  EXPECT_EQ(list(*a_, "SELECT playlist_name FROM playlists ORDER BY playlist_name"), names);
  EXPECT_EQ(list(*b_, "SELECT playlist_name FROM playlists ORDER BY playlist_name"), names);
  EXPECT_EQ(entries(*a_, "rock"), entries(*b_, "rock"));
}

// A removes the first song of a playlist, which leaves its positions
// starting past 0; B adds two songs and puts them in another order. A
// takes B's order for the songs it holds, none lost, none twice, and the
// playlist's counts stay true.
TEST_F(lossless_sync_test, a_playlist_whose_first_place_is_empty_takes_the_peers_order_whole) {
  add_songs(*b_, 1, 4);
  create_playlist(*b_, "Road");
  add_to(*b_, "Road", "Song 1");
  add_to(*b_, "Road", "Song 2");
  rounds();
  test_clock::advance(10);
  exec(*a_, {"DELETE FROM playlist_songs WHERE pls_playlist_id = ? AND pls_song_order = 0",
             {playlist(*a_, "Road")}});
  ASSERT_EQ(entries(*a_, "Road"), strings{"Song 2"});
  test_clock::advance(10);
  add_to(*b_, "Road", "Song 3");
  add_to(*b_, "Road", "Song 4");
  test_clock::advance(10);
  {
    orm::transaction t(b_->db());
    put_at(*b_, "Road", 2, "Song 4");
    put_at(*b_, "Road", 3, "Song 3");
  }
  test_clock::advance(10);
  pulls(*a_, *b_);
  EXPECT_EQ(entries(*a_, "Road"), (strings{"Song 2", "Song 4", "Song 3"}));
  rounds();
  EXPECT_EQ(entries(*b_, "Road"), entries(*a_, "Road"));
  for (sync_device* d : {a_.get(), b_.get()})
    EXPECT_EQ(testing::library_inconsistency(d->db()), "");
}

// What a merge leaves out is counted with its reason, so that a merge that
// could take nothing does not pass for one that had nothing to take. The
// playlist-name limit is the name field's.
TEST_F(lossless_sync_test, skipped_items_are_counted_with_their_reason) {
  b_->add_song("No id", "Artist", "Album", 1, "");
  b_->add_song("No id either", "Artist", "Album", 2, "");
  create_playlist(*b_, std::string(playlist_name_max_chars + 1, 'n'));
  create_playlist(*b_, std::string(playlist_name_max_chars, 'k'));
  const auto result = pulls(*a_, *b_);
  ASSERT_TRUE(result.complete);
  EXPECT_EQ(result.summary.skipped_without_server_id, 2);
  EXPECT_EQ(result.summary.skipped_playlists, 1);
  EXPECT_EQ(result.summary.skipped(), 3);
  EXPECT_EQ(result.summary.playlists_changed, 1);  // the name at the limit travels
  EXPECT_EQ(list(*a_, "SELECT length(playlist_name) FROM playlists"),
            strings{std::to_string(playlist_name_max_chars)});

  // Only what cannot be taken: nothing applied, everything counted.
  SetUp();
  b_->add_song("No id", "Artist", "Album", 1, "");
  const auto nothing = pulls(*a_, *b_);
  EXPECT_EQ(nothing.summary.applied(), 0);
  EXPECT_EQ(nothing.summary.skipped(), 1);
}

}  // namespace
}  // namespace core2
