#include "synchronization/playlist_merge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "music_library/playlists.h"
#include "synchronization/tests/sync_device.h"
#include "synchronization/tests/sync_harness.h"
#include "synchronization/tests/test_clock.h"
#include "utils/log.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

using testing::pull;
using testing::sync_device;
using testing::test_clock;
using testing::test_server_id;

// Playlist name -> its songs' titles in entry order.
using playlists_t = std::map<std::string, std::vector<std::string>>;

// Two libraries that know the same four songs and have synced both ways,
// so that both change logs record; then playlist edits on either side.
class playlist_merge_test : public ::testing::Test {
 protected:
  void SetUp() override {
    test_clock::install();
    test_clock::set_now(1000);
    const std::string round = std::to_string(++round_);
    a_ = std::make_unique<sync_device>(dir_.file("a" + round + ".db"), "store-a");
    b_ = std::make_unique<sync_device>(dir_.file("b" + round + ".db"), "store-b");
    const char* const titles[] = {"One", "Two", "Three", "Four"};
    for (int i = 0; i < 4; ++i)
      b_->add_song(titles[i], "Artist", "Album", 10 + i,
                   test_server_id(static_cast<std::uint32_t>(i + 1), 0x100));
    sync();
  }
  std::string folder() { return dir_.path().string(); }
  testing::pull_result a_pulls_b() { return pull(*a_, *b_, folder()); }
  void sync() {
    pull(*a_, *b_, folder());
    pull(*b_, *a_, folder());
  }
  // Pulls until whatever one merge writes back has travelled, A first or
  // B first.
  void converge(bool a_pulls_first) {
    if (a_pulls_first) {
      sync();
      sync();
      return;
    }
    pull(*b_, *a_, folder());
    sync();
  }

  static std::int64_t id_of(sync_device& d, const std::string& table_sql, const std::string& key) {
    orm::sqlite3stmt find(d.db().db(), table_sql);
    find.bind_string(1, key);
    return find.step() == SQLITE_ROW ? find.column_int64(0) : 0;
  }
  static std::int64_t playlist(sync_device& d, const std::string& name) {
    return id_of(d, "SELECT playlist_id FROM playlists WHERE playlist_name = ?", name);
  }
  static std::int64_t song(sync_device& d, const std::string& title) {
    return id_of(d, "SELECT song_id FROM songs WHERE song_title = ?", title);
  }
  static void create(sync_device& d, const std::string& name,
                     const std::vector<std::string>& titles = {}, std::int64_t flags = 0) {
    orm::sqlite3stmt insert(d.db().db(),
                            "INSERT INTO playlists (playlist_name, playlist_flags) VALUES (?, ?)");
    insert.bind_string(1, name);
    insert.bind_int64(2, flags);
    ASSERT_EQ(insert.step(), SQLITE_DONE) << name;
    for (const std::string& t : titles) add(d, name, t);
  }
  static void add(sync_device& d, const std::string& name, const std::string& title) {
    orm::transaction t(d.db());
    const std::int64_t p = playlist(d, name);
    const std::int64_t size =
        d.number({"SELECT COUNT(*) FROM playlist_songs WHERE pls_playlist_id = ?", {p}});
    ASSERT_TRUE(
        insert_playlist_songs(d.db(), p, {song(d, title)}, static_cast<std::uint32_t>(size)));
  }
  static void remove(sync_device& d, const std::string& name, const std::string& title) {
    orm::transaction t(d.db());
    const std::int64_t p = playlist(d, name);
    const std::int64_t at = d.number(
        {"SELECT pls_song_order FROM playlist_songs WHERE pls_playlist_id = ? AND pls_song_id = ?",
         {p, song(d, title)}});
    ASSERT_TRUE(delete_playlist_songs(d.db(), p, {at}));
  }
  static void rename(sync_device& d, const std::string& from, const std::string& to) {
    orm::sqlite3stmt update(d.db().db(),
                            "UPDATE playlists SET playlist_name = ? WHERE playlist_name = ?");
    update.bind_string(1, to);
    update.bind_string(2, from);
    ASSERT_EQ(update.step(), SQLITE_DONE);
  }
  // The songs at positions `x` and `y` change places, as a drag of one
  // onto the other does.
  static void swap(sync_device& d, const std::string& name, int x, int y) {
    orm::transaction t(d.db());
    const std::int64_t p = playlist(d, name);
    auto song_at = [&](int position) {
      return d.number(
          {"SELECT pls_song_id FROM playlist_songs WHERE pls_playlist_id = ? AND "
           "pls_song_order = ?",
           {p, position}});
    };
    const std::int64_t first = song_at(x), second = song_at(y);
    for (const auto& move : {std::make_pair(second, x), std::make_pair(first, y)})
      ASSERT_TRUE(
          d.db().run({"UPDATE playlist_songs SET pls_song_id = ? WHERE pls_playlist_id = ? "
                      "AND pls_song_order = ?",
                      {move.first, p, move.second}}));
  }
  // Puts the song at `position`, the entries from there on moving up.
  static void insert(sync_device& d, const std::string& name, const std::string& title,
                     int position) {
    orm::transaction t(d.db());
    ASSERT_TRUE(insert_playlist_songs(d.db(), playlist(d, name), {song(d, title)},
                                      static_cast<std::uint32_t>(position)));
  }
  static void drop(sync_device& d, const std::string& name) {
    ASSERT_TRUE(d.db().run({"DELETE FROM playlists WHERE playlist_id = ?", {playlist(d, name)}}));
  }
  static playlists_t playlists(sync_device& d) {
    playlists_t out;
    std::vector<std::pair<std::int64_t, std::string>> rows;
    EXPECT_TRUE(
        d.db().select_id_string_pairs("SELECT playlist_id, playlist_name FROM playlists", rows));
    for (const auto& row : rows) {
      std::vector<std::string> titles;
      EXPECT_TRUE(d.db().select_strings(
          {"SELECT song_title FROM playlist_songs JOIN songs ON pls_song_id = song_id WHERE "
           "pls_playlist_id = ? ORDER BY pls_song_order",
           {row.first}},
          titles));
      out[row.second] = titles;
    }
    return out;
  }

  testing::temp_dir dir_;
  std::unique_ptr<sync_device> a_, b_;
  int round_ = 0;
};

// Each scenario: what both libraries hold before a sync, what each does
// afterwards (a on this device, b on the peer), and what this device holds
// once it has merged the peer's changes.
struct scenario {
  const char* name;
  std::function<void(sync_device& a, sync_device& b)> before;
  std::function<void(sync_device& a)> a_does;
  std::function<void(sync_device& b)> b_does;
  playlists_t expected;
};

// "Café Mix" with its "é" composed (normal form C) and decomposed (normal
// form D: "e" and a combining accent).
const std::string kComposed = "Caf\xc3\xa9 Mix";
const std::string kDecomposed = "Cafe\xcc\x81 Mix";

TEST_F(playlist_merge_test, two_library_scenarios) {
  const auto nothing = [](sync_device&) {};
  const auto mix_of_one = [](sync_device&, sync_device& b) { create(b, "Mix", {"One"}); };
  // The time of the change that follows (the sync ran at 1000).
  const auto at = [](std::int64_t seconds) { test_clock::set_now(seconds); };
  const scenario rows[] = {
      {"the peer renames N1 to N2 and adds a song: N1 takes both",
       mix_of_one,
       nothing,
       [](sync_device& b) {
         rename(b, "Mix", "Party");
         add(b, "Party", "Two");
       },
       {{"Party", {"One", "Two"}}}},
      {"both rename, the peer later: the peer's name",
       mix_of_one,
       [&](sync_device& a) {
         at(1500);
         rename(a, "Mix", "Mine");
       },
       [&](sync_device& b) {
         at(2000);
         rename(b, "Mix", "Theirs");
       },
       {{"Theirs", {"One"}}}},
      {"both rename in the same second: the peer's name",
       mix_of_one,
       [](sync_device& a) { rename(a, "Mix", "Mine"); },
       [](sync_device& b) { rename(b, "Mix", "Theirs"); },
       {{"Theirs", {"One"}}}},
      {"both rename, this device strictly later: its own name",
       mix_of_one,
       [&](sync_device& a) {
         at(2000);
         rename(a, "Mix", "Mine");
       },
       [&](sync_device& b) {
         at(1999);
         rename(b, "Mix", "Theirs");
       },
       {{"Mine", {"One"}}}},
      {"the peer takes a name another playlist here has: its songs go there, no rename",
       mix_of_one,
       [](sync_device& a) { create(a, "Party", {"Three"}); },
       [](sync_device& b) {
         rename(b, "Mix", "Party");
         add(b, "Party", "Two");
       },
       // All of them (the whole playlist travels with any change of it), in
       // the peer's order: its change is as late as this device's and its
       // store id larger.
       {{"Mix", {"One"}}, {"Party", {"One", "Two", "Three"}}}},
      {"a rename onto a name the play queue holds stores N (1)",
       [](sync_device& a, sync_device& b) {
         create(b, "Mix", {"One"});
         create(a, "Queue", {}, playlist_local);
       },
       nothing,
       [](sync_device& b) { rename(b, "Mix", "Queue"); },
       {{"Queue", {}}, {"Queue (1)", {"One"}}}},
      {"... and N (2) when N (1) is taken too",
       [](sync_device& a, sync_device& b) {
         create(b, "Mix", {"One"});
         create(a, "Queue", {}, playlist_local);
         create(a, "queue (1)", {"Four"});
       },
       nothing,
       [](sync_device& b) { rename(b, "Mix", "Queue"); },
       {{"Queue", {}}, {"queue (1)", {"Four"}}, {"Queue (2)", {"One"}}}},
      {"a song removed here since the last sync is not added back",
       mix_of_one,
       [](sync_device& a) {
         add(a, "Mix", "Two");
         remove(a, "Mix", "Two");
       },
       [](sync_device& b) { add(b, "Mix", "Two"); },
       {{"Mix", {"One"}}}},
      {"a song the peer removed is removed here",
       [](sync_device&, sync_device& b) {
         create(b, "Mix", {"One", "Two", "Three"});
       },
       nothing,
       [](sync_device& b) { remove(b, "Mix", "Two"); },
       {{"Mix", {"One", "Three"}}}},
      {"a playlist deleted here is not created again from the peer",
       mix_of_one,
       [](sync_device& a) { drop(a, "Mix"); },
       [](sync_device& b) { add(b, "Mix", "Two"); },
       {}},
      {"a playlist the peer deleted is deleted here",
       mix_of_one,
       nothing,
       [](sync_device& b) { drop(b, "Mix"); },
       {}},
      {"new songs come in the peer's order, the later change of the playlist",
       [](sync_device&, sync_device& b) { create(b, "Mix", {"Two"}); },
       nothing,
       [](sync_device& b) {
         add(b, "Mix", "Three");
         add(b, "Mix", "One");
       },
       {{"Mix", {"Two", "Three", "One"}}}},
      {"songs into an empty playlist start at the first position",
       [](sync_device&, sync_device& b) { create(b, "Mix"); },
       nothing,
       [](sync_device& b) { add(b, "Mix", "Four"); },
       {{"Mix", {"Four"}}}},
      {"a name of 1024 bytes or more is not taken from the peer",
       mix_of_one,
       nothing,
       [](sync_device& b) {
         create(b, std::string(1024, 'n'), {"Two"});
         rename(b, "Mix", std::string(1100, 'm'));
       },
       {{"Mix", {"One"}}}},
      {"a playlist new on the peer is created with its songs in order",
       [](sync_device&, sync_device&) {},
       nothing,
       [](sync_device& b) {
         create(b, "Fresh", {"Three", "One", "Four"});
       },
       {{"Fresh", {"Three", "One", "Four"}}}},
      {"names that differ only in case are one playlist, named as the later naming",
       [](sync_device&, sync_device&) {},
       [](sync_device& a) { create(a, "rock", {"One"}); },
       [](sync_device& b) { create(b, "Rock", {"Two"}); },
       // The same second: the device with the larger store id (the peer)
       // wins the name and the order; the song only here follows.
       {{"Rock", {"Two", "One"}}}},
      {"a case-only rename on the peer is taken",
       mix_of_one,
       nothing,
       [](sync_device& b) { rename(b, "Mix", "MIX"); },
       {{"MIX", {"One"}}}},
      {"a playlist made here under a name the peer deleted, after the deletion, stays",
       mix_of_one,
       [&](sync_device& a) {
         drop(a, "Mix");
         at(2000);
         create(a, "Mix", {"Four"});
       },
       [&](sync_device& b) {
         at(1500);
         drop(b, "Mix");
       },
       {{"Mix", {"Four"}}}},
      {"a playlist renamed here to a name the peer deleted stays",
       [](sync_device&, sync_device& b) {
         create(b, "Mix", {"One"});
         create(b, "Old", {"Two"});
       },
       [&](sync_device& a) {
         drop(a, "Mix");
         at(2000);
         rename(a, "Old", "mix");
       },
       [&](sync_device& b) {
         at(1500);
         drop(b, "Mix");
       },
       {{"mix", {"Two"}}}},
      {"the play queue is not deleted when the peer deletes its own",
       [](sync_device& a, sync_device& b) {
         create(a, "Play Queue", {"One"}, playlist_local);
         create(b, "Play Queue", {"Two"}, playlist_local);
       },
       nothing,
       [](sync_device& b) { drop(b, "Play Queue"); },
       {{"Play Queue", {"One"}}}},
      {"the play queue is not deleted when the peer deletes a playlist of its name",
       [](sync_device& a, sync_device& b) {
         create(a, "Play Queue", {"One"}, playlist_local);
         create(b, "play queue", {"Two"});
       },
       nothing,
       [](sync_device& b) { drop(b, "play queue"); },
       {{"Play Queue", {"One"}}}},
      {"names in normal forms C and D are one playlist, spelled as here",
       [](sync_device&, sync_device&) {},
       [](sync_device& a) { create(a, kComposed, {"One"}); },
       [](sync_device& b) { create(b, kDecomposed, {"Two"}); },
       {{kComposed, {"Two", "One"}}}},
      {"a playlist the peer deleted under the other normal form is deleted here",
       [](sync_device& a, sync_device& b) {
         create(a, kComposed, {"One"});
         create(b, kDecomposed, {"One"});
       },
       nothing,
       [](sync_device& b) { drop(b, kDecomposed); },
       {}},
      {"the peer takes a name another playlist here has in the other normal form: its songs go "
       "there",
       [](sync_device& a, sync_device& b) {
         create(b, "Mix", {"One"});
         create(a, kComposed, {"Three"});
       },
       nothing,
       [](sync_device& b) {
         rename(b, "Mix", kDecomposed);
         add(b, kDecomposed, "Two");
       },
       {{"Mix", {"One"}}, {kComposed, {"One", "Two", "Three"}}}},
      {"a peer playlist named like the play queue is not created",
       [](sync_device& a, sync_device&) { create(a, "Play Queue", {"One"}, playlist_local); },
       nothing,
       [](sync_device& b) { create(b, "play queue", {"Two"}); },
       {{"Play Queue", {"One"}}}},
  };
  for (const scenario& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    row.before(*a_, *b_);
    sync();
    row.a_does(*a_);
    row.b_does(*b_);
    const auto result = a_pulls_b();
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(playlists(*a_), row.expected);
    EXPECT_EQ(testing::library_inconsistency(a_->db()), "");
  }
}

// Two devices that made "Café Mix", one composed and one decomposed, end
// with one playlist each after syncing both ways, holding the songs of
// both; each keeps its own spelling, as it keeps its songs' names.
TEST_F(playlist_merge_test, a_name_in_normal_forms_c_and_d_is_one_playlist_on_both_devices) {
  create(*a_, kComposed, {"One"});
  create(*b_, kDecomposed, {"Two"});
  converge(true);
  const playlists_t on_a = playlists(*a_), on_b = playlists(*b_);
  ASSERT_EQ(on_a.size(), 1u);
  ASSERT_EQ(on_b.size(), 1u);
  EXPECT_EQ(on_a.begin()->first, kComposed);
  EXPECT_EQ(on_b.begin()->first, kDecomposed);
  EXPECT_EQ(on_a.begin()->second, (std::vector<std::string>{"Two", "One"}));
  EXPECT_EQ(on_b.begin()->second, on_a.begin()->second);
}

// A copy that a merge made here is as old as the peer's playlist: the
// peer's deletion reaches it although the peer never saw the copy.
// A refused statement leaves the merge incomplete, and the error log says
// why.
TEST_F(playlist_merge_test, a_refused_playlist_write_is_logged_with_its_reason) {
  create(*b_, "Mix", {"One"});
  ASSERT_TRUE(
      a_->db().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.playlists "
                    "BEGIN SELECT RAISE(ABORT, 'playlists are closed'); END"));
  enable_error_log();
  ::testing::internal::CaptureStderr();
  const testing::pull_result result = a_pulls_b();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.complete);
  EXPECT_NE(log.find("playlist_merge: playlists are closed"), std::string::npos) << log;
  EXPECT_EQ(playlists(*a_), playlists_t{});
}

TEST_F(playlist_merge_test, a_copy_made_by_a_merge_goes_with_the_original) {
  create(*b_, "Gone", {"One"});
  a_pulls_b();
  ASSERT_EQ(playlists(*a_), (playlists_t{{"Gone", {"One"}}}));
  drop(*b_, "Gone");
  EXPECT_TRUE(a_pulls_b().complete);
  EXPECT_EQ(playlists(*a_), playlists_t{});
}

// A playlist made here from the peer's carries the mark that lets a
// logout remove it once it has lost the peer's songs; the mark keeps it
// in the pairing, and this device's own playlists never get it.
TEST_F(playlist_merge_test, a_copy_made_by_a_merge_is_marked_as_another_devices) {
  create(*b_, "Theirs", {"One"}, playlist_uploaded);
  create(*a_, "Mine", {}, playlist_uploaded);
  a_pulls_b();
  ASSERT_EQ(playlists(*a_), (playlists_t{{"Theirs", {"One"}}, {"Mine", {}}}));
  const std::int64_t theirs = a_->number(
      {"SELECT playlist_flags FROM playlists WHERE playlist_id = ?", {playlist(*a_, "Theirs")}});
  EXPECT_EQ(theirs, playlist_uploaded | playlist_delete_empty_at_logout);
  EXPECT_TRUE(is_syncable_playlist(theirs));
  EXPECT_EQ(a_->number({"SELECT playlist_flags FROM playlists WHERE playlist_id = ?",
                        {playlist(*a_, "Mine")}}),
            playlist_uploaded);
}

// The peer's playlist "Y" meets this device's playlist that was "Y" before
// the pairing took it through its old name "X": that pair is skipped, and
// nothing is written to a playlist that is not there.
TEST_F(playlist_merge_test, a_name_whose_playlist_an_earlier_pair_took_is_skipped) {
  create(*b_, "X", {"One"});
  sync();
  rename(*a_, "X", "Y");
  add(*b_, "X", "Two");
  create(*b_, "Y", {"Three"});
  const auto result = a_pulls_b();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Y", {"One", "Two"}}}));
  EXPECT_EQ(testing::library_inconsistency(a_->db()), "");
  EXPECT_EQ(a_->number("SELECT COUNT(*) FROM playlist_songs WHERE pls_playlist_id NOT IN (SELECT "
                       "playlist_id FROM playlists)"),
            0);
}

// A song removed here stays removed until the peer has seen the removal,
// however often this device merged the peer meanwhile: a third device
// relays another device's adding of it later.
TEST_F(playlist_merge_test, a_removal_here_counts_until_the_peer_has_seen_it) {
  sync_device c(dir_.file("c.db"), "store-c");
  create(*b_, "Mix", {"One"});
  sync_device* all[] = {a_.get(), b_.get(), &c};
  for (int round = 0; round < 2; ++round)
    for (sync_device* x : all)
      for (sync_device* y : all)
        if (x != y) pull(*x, *y, folder());
  ASSERT_EQ(playlists(c), (playlists_t{{"Mix", {"One"}}}));
  add(*a_, "Mix", "Two");
  remove(*a_, "Mix", "Two");
  add(c, "Mix", "Three");
  pull(*a_, c, folder());  // c has not seen the removal
  add(*b_, "Mix", "Two");
  pull(c, *b_, folder());
  pull(*a_, c, folder());
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Mix", {"One", "Three"}}}));
}

// B renames "Mix" to "Party"; 2 s later A renames it "Mine", before either
// has pulled. The later name wins on both, and the two stay one playlist
// however often the file is merged and whatever the peer changes in it
// afterwards: A keeps that its "Mine" is B's "Party".
TEST_F(playlist_merge_test, crossing_renames_leave_one_playlist) {
  for (const bool a_pulls_first : {true, false}) {
    SCOPED_TRACE(a_pulls_first ? "A pulls first" : "B pulls first");
    SetUp();
    create(*b_, "Mix", {"One"});
    sync();
    test_clock::set_now(1500);
    rename(*b_, "Mix", "Party");
    test_clock::set_now(1502);
    rename(*a_, "Mix", "Mine");
    test_clock::set_now(1510);
    if (a_pulls_first) {
      // The same file merged twice: the second merge changes nothing.
      const testing::pull_result result = pull(*a_, *b_, folder(), db_merger::playlist_phase(),
                                               testing::file_hook(), diff_step_hook(), true);
      EXPECT_EQ(playlists(*a_), (playlists_t{{"Mine", {"One"}}}));
      EXPECT_EQ(result.second.playlists_changed, 0);
      // The peer changes its playlist before it has seen A's name.
      add(*b_, "Party", "Two");
      a_pulls_b();
      EXPECT_EQ(playlists(*a_), (playlists_t{{"Mine", {"One", "Two"}}}));
    } else {
      pull(*b_, *a_, folder());
      add(*a_, "Mine", "Two");
    }
    converge(a_pulls_first);
    const playlists_t one = {{"Mine", {"One", "Two"}}};
    EXPECT_EQ(playlists(*a_), one);
    EXPECT_EQ(playlists(*b_), one);
  }
}

// B renames "Mix" twice before A pulls: A's "Mix" takes the last name,
// and no second playlist comes.
TEST_F(playlist_merge_test, a_playlist_renamed_twice_is_still_one_playlist) {
  create(*b_, "Mix", {"One"});
  sync();
  test_clock::set_now(1500);
  rename(*b_, "Mix", "Party");
  add(*b_, "Party", "Two");
  test_clock::set_now(1502);
  rename(*b_, "Party", "Club");
  a_pulls_b();
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Club", {"One", "Two"}}}));
}

// A takes B's playlist, which B renamed from "Old" to "New", and
// relays it to C, which holds B's playlist under its old name: C pairs
// them, and every device ends with one playlist "New".
TEST_F(playlist_merge_test, a_relayed_copy_of_a_renamed_playlist_meets_its_old_name) {
  sync_device c(dir_.file("c.db"), "store-c");
  create(*b_, "Old", {"One"});
  pull(c, *b_, folder());
  ASSERT_EQ(playlists(c), (playlists_t{{"Old", {"One"}}}));
  test_clock::set_now(1500);
  rename(*b_, "Old", "New");
  a_pulls_b();
  ASSERT_EQ(playlists(*a_), (playlists_t{{"New", {"One"}}}));
  pull(c, *a_, folder());
  EXPECT_EQ(playlists(c), (playlists_t{{"New", {"One"}}}));
}

// A song A removed from "Mix" at 1500 is put back on C at 1502 and
// removed again on B at 1504, after B saw it put back. B's later removal
// reaches C through A, though A had removed the song itself before: A's
// log keeps the later removal.
TEST_F(playlist_merge_test, a_later_removal_from_a_peer_travels_on) {
  sync_device c(dir_.file("c.db"), "store-c");
  create(*b_, "Mix", {"One", "Two"});
  sync_device* all[] = {a_.get(), b_.get(), &c};
  for (int round = 0; round < 2; ++round)
    for (sync_device* x : all)
      for (sync_device* y : all)
        if (x != y) pull(*x, *y, folder());
  ASSERT_EQ(playlists(c), (playlists_t{{"Mix", {"One", "Two"}}}));
  test_clock::set_now(1500);
  remove(*a_, "Mix", "Two");
  pull(c, *a_, folder());
  ASSERT_EQ(playlists(c), (playlists_t{{"Mix", {"One"}}}));
  test_clock::set_now(1502);
  add(c, "Mix", "Two");
  pull(*b_, c, folder());
  test_clock::set_now(1504);
  remove(*b_, "Mix", "Two");
  // B goes away; its removal travels through A alone.
  pull(*a_, *b_, folder());
  pull(c, *a_, folder());
  EXPECT_EQ(playlists(c), (playlists_t{{"Mix", {"One"}}}));
}

// B deletes "Gig" and makes a new "Gig"; 2 s later A deletes its old
// "Gig": A's deletion removes only the playlist A knew, so the new one
// stays on both, whichever pulls first. (A's deletion first, B's new
// playlist after: kept as well.) A deletion made after A had seen the new
// playlist removes it.
TEST_F(playlist_merge_test, a_deletion_removes_only_the_playlist_the_deleting_device_knew) {
  for (const bool a_deletes_later : {true, false}) {
    for (const bool a_pulls_first : {true, false}) {
      SCOPED_TRACE(std::string(a_deletes_later ? "A deletes 2 s later" : "A deletes first") +
                   (a_pulls_first ? ", A pulls first" : ", B pulls first"));
      SetUp();
      create(*b_, "Gig", {"One", "Two", "Three"});
      sync();
      ASSERT_EQ(playlists(*a_), (playlists_t{{"Gig", {"One", "Two", "Three"}}}));
      test_clock::set_now(1500);
      auto b_makes_it_again = [&] {
        drop(*b_, "Gig");
        create(*b_, "Gig", {"Four", "Two"});
      };
      if (a_deletes_later) {
        b_makes_it_again();
        test_clock::set_now(1502);
        drop(*a_, "Gig");
      } else {
        drop(*a_, "Gig");
        test_clock::set_now(1502);
        b_makes_it_again();
      }
      test_clock::set_now(1510);
      converge(a_pulls_first);
      const playlists_t made_again = {{"Gig", {"Four", "Two"}}};
      EXPECT_EQ(playlists(*a_), made_again);
      EXPECT_EQ(playlists(*b_), made_again);
    }
  }
  SCOPED_TRACE("deleted after it was seen");
  test_clock::set_now(1520);
  drop(*a_, "Gig");
  sync();
  EXPECT_EQ(playlists(*a_), playlists_t{});
  EXPECT_EQ(playlists(*b_), playlists_t{});
}

// A peer of an earlier program sends files without the playlists' naming
// times, the songs' field times or the position the file starts from, and
// logs a playlist's deletion without the naming time: its new playlists,
// their songs, its reorders and its deletions still merge, both ways.
TEST_F(playlist_merge_test, a_peer_of_an_earlier_program_still_merges) {
  const testing::file_hook earlier = [](const std::string& path) {
    auto file = testing::open_library(path);
    EXPECT_TRUE(file->exec("ALTER TABLE playlists DROP COLUMN playlist_named_at"));
    EXPECT_TRUE(file->exec("DROP TABLE IF EXISTS song_field_times"));
    EXPECT_TRUE(file->exec("DELETE FROM kv_store WHERE kv_key = 'diff_position'"));
    EXPECT_TRUE(
        file->exec("UPDATE change_log SET cl_rowid_related = 0 WHERE cl_object_type = 1 AND "
                   "cl_operation = 3"));
    EXPECT_TRUE(file->exec("PRAGMA journal_mode = delete"));
  };
  auto round = [&] {
    pull(*a_, *b_, folder(), {}, earlier);
    pull(*b_, *a_, folder());
  };
  create(*b_, "Gig", {"One", "Two"});
  create(*b_, "Order", {"One", "Two", "Three"});
  round();
  ASSERT_EQ(playlists(*a_),
            (playlists_t{{"Gig", {"One", "Two"}}, {"Order", {"One", "Two", "Three"}}}));
  test_clock::set_now(1100);
  swap(*b_, "Order", 0, 2);
  add(*b_, "Gig", "Three");
  test_clock::set_now(1102);
  add(*a_, "Order", "Four");
  round();
  round();
  const playlists_t both = {{"Gig", {"One", "Two", "Three"}},
                            {"Order", {"Three", "Two", "One", "Four"}}};
  EXPECT_EQ(playlists(*a_), both);
  EXPECT_EQ(playlists(*b_), both);
  test_clock::set_now(1110);
  drop(*b_, "Gig");
  round();
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Order", {"Three", "Two", "One", "Four"}}}));
  EXPECT_EQ(playlists(*b_), playlists(*a_));
}

// A moves the last song of "Order" to the front; 2 s later B appends a
// song (or puts one in the middle): both keep A's order, with B's song
// after the song it follows on B (at the end when B appended it).
TEST_F(playlist_merge_test, a_reorder_survives_a_later_addition_elsewhere) {
  struct order_case {
    const char* name;
    std::function<void(sync_device&)> b_adds;
    std::vector<std::string> expected;
  } cases[] = {
      {"appended",
       [](sync_device& b) { add(b, "Order", "Four"); },
       {"Three", "Two", "One", "Four"}},
      {"put after Two",
       [](sync_device& b) { insert(b, "Order", "Four", 2); },
       {"Three", "Two", "Four", "One"}},
      {"put first",
       [](sync_device& b) { insert(b, "Order", "Four", 0); },
       {"Four", "Three", "Two", "One"}},
  };
  for (const order_case& c : cases) {
    for (const bool a_pulls_first : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (a_pulls_first ? ", A pulls first" : ", B pulls first"));
      SetUp();
      create(*b_, "Order", {"One", "Two", "Three"});
      sync();
      test_clock::set_now(1500);
      swap(*a_, "Order", 0, 2);
      ASSERT_EQ(playlists(*a_), (playlists_t{{"Order", {"Three", "Two", "One"}}}));
      test_clock::set_now(1502);
      c.b_adds(*b_);
      test_clock::set_now(1510);
      converge(a_pulls_first);
      EXPECT_EQ(playlists(*a_), (playlists_t{{"Order", c.expected}}));
      EXPECT_EQ(playlists(*b_), (playlists_t{{"Order", c.expected}}));
      // Converged: another round writes nothing.
      const std::int64_t a_log = a_->number("SELECT MAX(cl_id) FROM change_log");
      const std::int64_t b_log = b_->number("SELECT MAX(cl_id) FROM change_log");
      sync();
      EXPECT_EQ(a_->number("SELECT MAX(cl_id) FROM change_log"), a_log);
      EXPECT_EQ(b_->number("SELECT MAX(cl_id) FROM change_log"), b_log);
    }
  }
}

// The merged order: the winner's songs in its order, the others after the
// song they follow on the other side, at the front when they follow none,
// at the end when they close the other side's list.
TEST(merged_order_test, the_other_sides_songs_keep_their_places) {
  using ids = std::vector<std::int64_t>;
  const struct {
    const char* name;
    ids winner, loser, held, expected;
  } cases[] = {
      {"the same", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {"appended on the other side", {3, 2, 1}, {1, 2, 3, 4}, {3, 2, 1, 4}, {3, 2, 1, 4}},
      {"put in the middle there", {3, 2, 1}, {1, 2, 4, 3}, {3, 2, 1, 4}, {3, 2, 4, 1}},
      {"put first there", {3, 2, 1}, {4, 1, 2, 3}, {3, 2, 1, 4}, {4, 3, 2, 1}},
      {"a run of two after one song", {2, 1}, {1, 5, 6, 2}, {2, 1, 5, 6}, {2, 1, 5, 6}},
      {"a run of two in the middle", {3, 1, 2}, {1, 5, 6, 2, 3}, {3, 1, 2, 5, 6}, {3, 1, 5, 6, 2}},
      {"both appended", {1, 2, 8}, {1, 2, 9}, {1, 2, 8, 9}, {1, 2, 8, 9}},
      {"removed songs are left out", {1, 2, 3}, {3, 2, 1}, {1, 3}, {1, 3}},
      {"a song twice", {7, 1, 7}, {1, 7, 7, 4}, {1, 7, 7, 4}, {7, 1, 7, 4}},
      {"held but listed by neither", {1}, {2}, {3, 1, 2}, {1, 2, 3}},
      {"nothing in common", {1, 2}, {3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merged_order(c.winner, c.loser, c.held), c.expected) << c.name;
}

// Every numbered name taken: the playlist keeps its name after 100 tries
// and the merge completes.
TEST_F(playlist_merge_test, a_rename_gives_up_after_a_hundred_numbered_names) {
  create(*b_, "Mix", {"One"});
  sync();
  create(*a_, "Queue", {}, playlist_local);
  for (int n = 1; n <= 100; ++n) create(*a_, "Queue (" + std::to_string(n) + ")");
  rename(*b_, "Mix", "Queue");
  EXPECT_TRUE(a_pulls_b().complete);
  EXPECT_NE(playlist(*a_, "Mix"), 0);
  EXPECT_EQ(playlist(*a_, "Queue (101)"), 0);
}

// B renames "Mix" 150 times before A pulls: A takes the last name and
// keeps at most 100 of B's other names of it.
TEST_F(playlist_merge_test, a_merge_keeps_at_most_a_hundred_names_of_a_playlist) {
  create(*b_, "Mix", {"One"});
  sync();
  std::string name = "Mix";
  for (int n = 1; n <= 150; ++n) {
    const std::string next = "Name " + std::to_string(n);
    rename(*b_, name, next);
    name = next;
  }
  EXPECT_TRUE(a_pulls_b().complete);
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Name 150", {"One"}}}));
  std::int64_t kept = 0;
  ASSERT_TRUE(a_->db().select_first_int64(
      "SELECT COUNT(*) FROM change_log WHERE cl_object_type = 1 AND cl_operation = 2", kept));
  // A's own rename from "Mix", and B's names.
  EXPECT_EQ(kept, 101);
}

// Playlist ids and change-log positions past 32 bits on both devices.
TEST_F(playlist_merge_test, ids_and_positions_past_32_bits) {
  // The peer's first playlist (id 1) shares its low 32 bits with the next.
  create(*b_, "Low", {"Four"});
  for (sync_device* d : {a_.get(), b_.get()}) {
    ASSERT_TRUE(d->db().exec(
        "DELETE FROM sqlite_sequence WHERE name IN ('playlists', 'change_log'); INSERT INTO "
        "sqlite_sequence VALUES ('playlists', 4294967296), ('change_log', 4294967296 + (SELECT "
        "MAX(cl_id) FROM change_log))"));
  }
  sync();
  create(*b_, "Big", {"One"});
  ASSERT_GT(playlist(*b_, "Big"), 4294967296);
  a_pulls_b();
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Big", {"One"}}, {"Low", {"Four"}}}));
  rename(*b_, "Big", "Bigger");
  add(*b_, "Bigger", "Two");
  a_pulls_b();
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Bigger", {"One", "Two"}}, {"Low", {"Four"}}}));
  drop(*b_, "Bigger");
  a_pulls_b();
  EXPECT_EQ(playlists(*a_), (playlists_t{{"Low", {"Four"}}}));
}

}  // namespace
}  // namespace core2
