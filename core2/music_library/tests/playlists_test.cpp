/*
 * Tests playlist edits on two levels: functions that take a connection and work inside the
 * caller's transaction, and the calls of collections_manager that tests make directly. After an
 * edit the rows are read back by SQL, song ids and positions separately, since a right order of
 * songs does not prove positions 0..n-1. Effects outside the playlist tables are watched through
 * the sync manager's timer, the download list and a recorder of collection updates. The listeners
 * are set after the library starts and cleared after each test, because the managers are shared by
 * the whole process.
 */
#include "music_library/playlists.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "artworks/artwork_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "music_library/tests/library_fixture.h"
#include "orm/transaction.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"

namespace core2 {
namespace {

class PlaylistsTest : public testing::started_library {
 protected:
  // The library tells the process-wide sync and artwork managers, as the
  // core facade wires it.
  void SetUp() override {
    started_library::SetUp();
    collections_manager::instance().set_listeners(synchronization_manager::instance(),
                                                  artwork_manager::instance());
  }
  void TearDown() override { collections_manager::instance().clear_listeners(); }
  // Runs the call in a transaction of its own, which ends when `t` leaves scope, after the id to
  // return is known. The caller must not have a transaction open on the same connection.
  std::int64_t find_or_create(const std::string& name, bool read_only, bool hidden, bool local) {
    orm::transaction t(db());
    return find_or_create_playlist(db(), name, read_only, hidden, local);
  }
  // Song ids in playing order. Only playlist_songs is read, so a repeated song shows as often as
  // it is listed, and an entry shows even when its song is missing.
  std::vector<std::int64_t> entries(std::int64_t playlist) {
    return numbers(
        {"SELECT pls_song_id FROM playlist_songs WHERE pls_playlist_id = ? ORDER BY pls_song_order",
         {playlist}});
  }
  // The raw positions, sorted. Comparing them with 0..n-1 shows gaps and doubles that entries()
  // cannot reveal.
  std::vector<std::int64_t> orders(std::int64_t playlist) {
    return numbers(
        {"SELECT pls_song_order FROM playlist_songs WHERE pls_playlist_id = ? ORDER BY "
         "pls_song_order",
         {playlist}});
  }
  // Adds `n` songs under new file names. next_ runs on between calls: songs(2) and then songs(250)
  // make s0 to s1 and s2 to s251.
  std::vector<std::int64_t> songs(int n) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(add_song("s" + std::to_string(next_++) + ".mp3"));
    return ids;
  }
  int next_ = 0;
};

TEST_F(PlaylistsTest, FindOrCreateFlagsAndExistingPlaylists) {
  // The flags are a sum of bits: 1 for read-only, 2 for local and 4 for hidden. All three together
  // give 1 + 4 + 2 = 7.
  struct row {
    bool read_only, hidden, local;
    std::int64_t flags;
  } const cases[] = {{false, false, false, 0}, {true, false, false, 1}, {false, false, true, 2},
                     {false, true, false, 4},  {true, true, false, 5},  {true, true, true, 7}};
  int n = 0;
  for (const row& c : cases) {
    const std::string name = "list " + std::to_string(n++);
    const std::int64_t id = find_or_create(name, c.read_only, c.hidden, c.local);
    ASSERT_GT(id, 0) << name;
    EXPECT_EQ(number({"SELECT playlist_flags FROM playlists WHERE playlist_id = ?", {id}}), c.flags)
        << name;
    // Found again by its exact name, whatever the flags asked for now.
    EXPECT_EQ(find_or_create(name, !c.read_only, !c.hidden, !c.local), id) << name;
  }
  // Each name was asked for twice, so 6 rows prove that the second call inserted nothing.
  EXPECT_EQ(number("SELECT COUNT(*) FROM playlists"), 6);
  // A playlist that cannot be inserted (a name is required).
  EXPECT_EQ(find_or_create("", false, false, false), -1);
}

TEST_F(PlaylistsTest, InsertMovesLaterEntries) {
  const std::int64_t list = find_or_create("big", false, false, false);
  const auto first = songs(2);
  {
    orm::transaction t(db());
    ASSERT_TRUE(insert_playlist_songs(db(), list, first, 0));
  }
  // Inserting 250 songs at position 1 leaves first[0] at 0, fills 1 to 250 and pushes first[1]
  // from 1 to 251, which makes 252 entries.
  const auto many = songs(250);
  {
    orm::transaction t(db());
    ASSERT_TRUE(insert_playlist_songs(db(), list, many, 1));
  }
  auto expected = std::vector<std::int64_t>{first[0]};
  expected.insert(expected.end(), many.begin(), many.end());
  expected.push_back(first[1]);
  EXPECT_EQ(entries(list), expected);
  std::vector<std::int64_t> gapless;
  for (std::int64_t i = 0; i < 252; ++i) gapless.push_back(i);
  EXPECT_EQ(orders(list), gapless);
  EXPECT_EQ(number({"SELECT playlist_song_count FROM playlists WHERE playlist_id = ?", {list}}),
            252);
}

TEST_F(PlaylistsTest, CountsLeaveOutMissingSongsAndCountRemoteOnes) {
  const std::int64_t list = find_or_create("mixed", false, false, false);
  const std::int64_t local = add_song("local.mp3");
  const std::int64_t remote = add_song("remote.mp3", "peer");
  exec("PRAGMA foreign_keys = OFF");
  exec({"INSERT INTO playlist_songs VALUES (?, ?, 0), (?, ?, 1), (?, 999, 2)",
        {list, local, list, remote, list}});
  exec("PRAGMA foreign_keys = ON");
  // Sets both counters to a wrong value, so the right ones below can come only from
  // update_playlist_counts.
  exec("UPDATE playlists SET playlist_song_count = 0, playlist_remote_song_count = 0");
  // Runs once with the playlist's own id and once with 0, which names no playlist but still has
  // this one recounted. Of the three entries the missing song is left out: 2 songs, of which 1 is
  // remote.
  for (std::int64_t which : {list, std::int64_t{0}}) {
    {
      orm::transaction t(db());
      update_playlist_counts(db(), which);
    }
    EXPECT_EQ(number("SELECT playlist_song_count FROM playlists"), 2) << which;
    EXPECT_EQ(number("SELECT playlist_remote_song_count FROM playlists"), 1) << which;
    exec("UPDATE playlists SET playlist_song_count = 0, playlist_remote_song_count = 0");
  }
}

TEST_F(PlaylistsTest, FacadeEditsHonourReadOnlyUnlessForced) {
  const std::int64_t list = find_or_create("locked", true, false, false);
  const auto ids = songs(3);
  auto& library = collections_manager::instance();
  // The last argument is the force flag. Without it a read-only playlist refuses the add and stays
  // empty.
  EXPECT_FALSE(library.add_songs_to_playlist(list, ids, -1, false));
  EXPECT_TRUE(entries(list).empty());
  ASSERT_TRUE(library.add_songs_to_playlist(list, ids, -1, true));
  ASSERT_TRUE(library.add_songs_to_playlist(list, {ids[2]}, -1, true));  // appended
  // The same song may stand in a list twice: the second add puts ids[2] behind itself and does not
  // replace it.
  EXPECT_EQ(entries(list), (std::vector<std::int64_t>{ids[0], ids[1], ids[2], ids[2]}));
  EXPECT_FALSE(library.clear_playlist(list, false));
  EXPECT_EQ(entries(list).size(), 4u);
  EXPECT_TRUE(library.clear_playlist(list, true));
  EXPECT_TRUE(entries(list).empty());
  EXPECT_EQ(number("SELECT playlist_song_count FROM playlists"), 0);
  // Missing playlists.
  EXPECT_FALSE(library.clear_playlist(12345, true));
  EXPECT_FALSE(library.add_songs_to_playlist(12345, ids, 0, true));
}

TEST_F(PlaylistsTest, EditOfASyncablePlaylistArmsTheSyncTimer) {
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  const auto ids = songs(1);
  auto& library = collections_manager::instance();
  auto& sync = synchronization_manager::instance();
  // The local playlist has to come first. Its edit must leave the flags at 0, which could no
  // longer be seen once the shared playlist has armed them.
  const std::int64_t local = find_or_create("local", false, false, true);
  ASSERT_TRUE(library.add_songs_to_playlist(local, ids, 0, false));
  EXPECT_EQ(sync.timer_flags(), 0);
  const std::int64_t shared = find_or_create("shared", false, false, false);
  ASSERT_TRUE(library.add_songs_to_playlist(shared, ids, 0, false));
  EXPECT_EQ(sync.timer_flags(), 2);
}

TEST_F(PlaylistsTest, UniqueNamesTakeTheSmallestFreeNumber) {
  auto& library = collections_manager::instance();
  std::vector<std::string> names;
  std::vector<std::int64_t> ids;
  // The third argument asks for a free name. The plain name goes first, then 1 and 2 are put
  // behind it, and the name chosen comes back in made.name.
  for (int i = 0; i < 3; ++i) {
    playlist_metadata made;
    ASSERT_TRUE(library.create_playlist("New Playlist", made, true, 8));
    names.push_back(made.name);
    ids.push_back(made.id);
    EXPECT_EQ(made.flags, 8);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"New Playlist", "New Playlist 1", "New Playlist 2"}));
  // Frees "New Playlist 1" while 2 stays taken. The next name must fill that hole and not go on to
  // 3.
  ASSERT_TRUE(library.delete_playlist(ids[1], false));
  playlist_metadata again;
  ASSERT_TRUE(library.create_playlist("New Playlist", again, true, 8));
  EXPECT_EQ(again.name, "New Playlist 1");
  // Without the request for a free name, a taken name is refused and the record keeps its default
  // id of 0.
  playlist_metadata refused;
  EXPECT_FALSE(library.create_playlist("New Playlist", refused, false, 8));
  EXPECT_EQ(refused.id, 0);
  // Rename: not to a taken name, not a read-only or local playlist.
  EXPECT_FALSE(library.rename_playlist(ids[0], "New Playlist 2"));
  EXPECT_TRUE(library.rename_playlist(ids[0], "Renamed"));
  // A local playlist can be neither renamed nor deleted without force. Forcing removes it, and a
  // second forced delete finds nothing and returns false.
  const std::int64_t locked = find_or_create("queue", false, false, true);
  EXPECT_FALSE(library.rename_playlist(locked, "other"));
  EXPECT_FALSE(library.delete_playlist(locked, false));
  EXPECT_TRUE(library.delete_playlist(locked, true));
  EXPECT_FALSE(library.delete_playlist(locked, true));  // gone
}

// Random adds, removes and swaps against a vector model: the positions stay
// 0..n-1 without gaps and the counters right, also when an add fails in
// its second hundred rows.
TEST_F(PlaylistsTest, EditsKeepPositionsGaplessAgainstAModel) {
  auto& library = collections_manager::instance();
  const std::int64_t list = find_or_create("model", false, false, false);
  std::vector<std::int64_t> pool = songs(30);
  for (int i = 0; i < 10; ++i) pool.push_back(add_song("r" + std::to_string(i) + ".mp3", "peer"));
  // Works by id: the remote songs were added after the 30 local ones and so have higher ids than
  // pool[29], the last local one.
  const auto is_remote = [&](std::int64_t id) { return id > pool[29]; };
  std::vector<std::int64_t> model;
  // The fixed seed repeats the same edits on every run, so a failing step number can be
  // reproduced.
  std::mt19937 random(42);
  for (int step = 0; step < 200; ++step) {
    const int what = static_cast<int>(random() % 4);
    // An empty model always gets an add, since the other branches draw positions modulo its size
    // and would divide by zero.
    if (what == 0 || model.empty()) {
      std::vector<std::int64_t> add;
      const std::size_t n = 1 + random() % 5;
      for (std::size_t k = 0; k < n; ++k) add.push_back(pool[random() % pool.size()]);
      // One draw in three gives -1, which appends. The others give 0 to size, both included, where
      // size is also the end of the list.
      const int position = random() % 3 == 0 ? -1 : static_cast<int>(random() % (model.size() + 1));
      ASSERT_TRUE(library.add_songs_to_playlist(list, add, position, false));
      model.insert(position < 0 ? model.end() : model.begin() + position, add.begin(), add.end());
    } else if (what == 1) {
      std::vector<std::int64_t> positions;
      // The limit is drawn again on each pass, so this gives one to three positions, and they may
      // repeat.
      for (std::size_t k = 0; k < 1 + random() % 3; ++k)
        positions.push_back(random() % model.size());
      std::vector<std::int64_t> unique = positions;
      std::sort(unique.begin(), unique.end());
      // std::unique returns the end only when it dropped nothing. Positions such as {2, 2} count
      // as repeated, and the whole remove must then be refused.
      const bool repeated = std::unique(unique.begin(), unique.end()) != unique.end();
      ASSERT_EQ(library.remove_playlist_songs(list, positions), !repeated);
      // The model erases from the highest position down, so the lower ones stay valid: for {1, 3},
      // entry 3 goes first and 1 still names the same entry.
      if (!repeated)
        for (auto it = unique.rbegin(); it != unique.rend(); ++it) model.erase(model.begin() + *it);
    } else if (what == 2) {
      // Both draws may give the same position; swapping an entry with itself must succeed too.
      const std::uint32_t a = random() % model.size(), b = random() % model.size();
      ASSERT_TRUE(library.swap_playlist_songs(list, a, b));
      std::swap(model[a], model[b]);
    } else {
      // 250 songs whose 150th does not exist: nothing may change.
      std::vector<std::int64_t> add(250, pool[0]);
      // Index 150 has 150 good songs before it, so rows written before the failure must be taken
      // back.
      add[150] = 999999;
      EXPECT_FALSE(library.add_songs_to_playlist(list, add, 0, false));
    }
    // Checked after every step, refused ones included, so an edit that fails but leaves rows
    // behind is caught in the step that made it.
    ASSERT_EQ(entries(list), model) << "step " << step;
    std::vector<std::int64_t> gapless(model.size());
    for (std::size_t i = 0; i < gapless.size(); ++i) gapless[i] = static_cast<std::int64_t>(i);
    ASSERT_EQ(orders(list), gapless) << "step " << step;
    playlist_metadata record;
    ASSERT_TRUE(library.get_playlist(list, record));
    // The song count includes the remote songs, which the second counter gives again on their own.
    EXPECT_EQ(record.song_count, static_cast<std::int32_t>(model.size()));
    EXPECT_EQ(record.remote_song_count,
              static_cast<std::int32_t>(std::count_if(model.begin(), model.end(), is_remote)));
  }
  // Positions beyond the list and swaps with a missing position fail.
  EXPECT_FALSE(library.remove_playlist_songs(list, {static_cast<std::int64_t>(model.size())}));
  // The size of the model is one past the last position, the smallest value that must fail.
  EXPECT_FALSE(library.swap_playlist_songs(list, 0, static_cast<std::uint32_t>(model.size())));
  // An empty list of positions is no error.
  EXPECT_TRUE(library.remove_playlist_songs(list, {}));
}

// What each edit reports, by the kind of playlist: the change set (seen by
// open collections), the sync timer (seen through its state signal) and the
// download list refresh (a queued song disappears).
TEST_F(PlaylistsTest, SideEffectsOfEachEdit) {
  auto& library = collections_manager::instance();
  auto& sync = synchronization_manager::instance();
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, false);
  int timer_starts = 0;
  // Restarts count as well as starts, because the timer may still be running from an earlier edit.
  auto timer = sync.connect_timer_state_changed([&](int state) {
    if (state == synchronization_manager::timer_started ||
        state == synchronization_manager::timer_restarted)
      ++timer_starts;
  });
  testing::update_recorder updates;
  updates.attach();
  const auto ids = songs(3);
  struct kind {
    const char* name;
    bool read_only, hidden, local;
    bool syncable;
  } const kinds[] = {{"syncable", false, false, false, true},
                     {"local", false, false, true, false},
                     {"hidden", false, true, false, false},
                     {"read-only", true, false, false, false}};
  for (const kind& k : kinds) {
    const std::int64_t list = find_or_create(k.name, k.read_only, k.hidden, k.local);
    // Marks the playlist as selected for sync, the condition for an edit to refresh the download
    // list.
    exec({"INSERT INTO object_flags VALUES (1, ?, 1)", {list}});
    // Kept open during the edits, so that a collection exists for the change set to reach.
    auto shown = library.playlist_songs(list, mode_every_row);
    // The edits run in this order on one list: add makes three entries, swap needs positions 0 and
    // 2, remove takes the middle one, clear empties the rest, and the last clear finds nothing.
    // Moving a row changes what the later ones meet.
    struct edit {
      const char* name;
      std::function<bool()> run;
      bool timer;     // when the playlist is syncable
      bool download;  // when it is selected for sync
    } const edits[] = {
        {"add", [&] { return library.add_songs_to_playlist(list, ids, -1, true); }, true, true},
        {"swap", [&] { return library.swap_playlist_songs(list, 0, 2); }, false, false},
        {"remove", [&] { return library.remove_playlist_songs(list, {1}); }, true, true},
        {"clear", [&] { return library.clear_playlist(list, true); }, true, true},
        {"clear empty", [&] { return library.clear_playlist(list, true); }, false, false},
    };
    for (const edit& e : edits) {
      // Swap and remove have no force argument, so a read-only playlist refuses them. Add and
      // clear are forced here and go through for every kind.
      const bool refused =
          k.read_only && (std::string(e.name) == "swap" || std::string(e.name) == "remove");
      // Queues a song anew for each edit. If the edit refreshes the download list the song
      // disappears, otherwise it is still there.
      download_list::instance().add_song({ids[0], "srv", 1});
      // Drops the events and timer starts so far, so that the checks below see only those of
      // e.run().
      updates.take();
      timer_starts = 0;
      EXPECT_EQ(e.run(), !refused) << k.name << " " << e.name;
      // Clearing an empty list succeeds, yet it changes nothing and so must report nothing.
      const bool reported = !refused && std::string(e.name) != "clear empty";
      EXPECT_EQ(timer_starts, reported && e.timer && k.syncable ? 1 : 0) << k.name << " " << e.name;
      EXPECT_EQ(download_list::instance().has_songs(), !(reported && e.download))
          << k.name << " " << e.name;
      const auto seen = updates.take();
      // A reported edit fires exactly one event without a collection. Events for single
      // collections may come besides and are not counted.
      EXPECT_EQ(
          std::count(seen.begin(), seen.end(), testing::update_recorder::event{nullptr, false}),
          reported ? 1 : 0)
          << k.name << " " << e.name;
      download_list::instance().clear();
    }
  }
  // Create and rename re-query the list of playlists and always arm the
  // timer; delete reports the playlist.
  auto lists = library.playlists(1, true);
  playlist_metadata made;
  timer_starts = 0;
  updates.take();
  ASSERT_TRUE(library.create_playlist("made", made, false, 2));
  // find_or_create goes past the facade and arms no timer, so the two starts are those of create
  // and rename. The playlist "made" is local (flag 2) and arms it all the same.
  ASSERT_TRUE(library.rename_playlist(find_or_create("plain", false, false, false), "plainer"));
  EXPECT_EQ(timer_starts, 2);
  // Four playlists from the loop, "made" and "plainer".
  EXPECT_EQ(lists->count(), 6u);
  // Has to be forced, since flag 2 makes the playlist local.
  ASSERT_TRUE(library.delete_playlist(made.id, true));
  EXPECT_EQ(timer_starts, 3);
  EXPECT_EQ(lists->count(), 5u);  // its row vanished from the window
  timer.disconnect();
}

// A position past the end appends: nothing may open a gap after the last
// entry.
TEST_F(PlaylistsTest, AddPastTheEndAppends) {
  auto& library = collections_manager::instance();
  // With three entries, 3 is the end itself, 50 lies beyond it, and INT_MAX would overflow if
  // anything were added to it as an int.
  for (int position : {3, 50, INT_MAX}) {
    const std::int64_t list =
        find_or_create("past " + std::to_string(position), false, false, false);
    const auto first = songs(3);
    ASSERT_TRUE(library.add_songs_to_playlist(list, first, -1, false));
    const auto more = songs(2);
    ASSERT_TRUE(library.add_songs_to_playlist(list, more, position, false)) << position;
    EXPECT_EQ(orders(list), (std::vector<std::int64_t>{0, 1, 2, 3, 4})) << position;
    EXPECT_EQ(entries(list),
              (std::vector<std::int64_t>{first[0], first[1], first[2], more[0], more[1]}))
        << position;
    // The entries stay removable and swappable.
    EXPECT_TRUE(library.swap_playlist_songs(list, 0, 4)) << position;
    // The last position is 4 only if the five entries lie at 0..4, so this fails when the add left
    // a gap.
    EXPECT_TRUE(library.remove_playlist_songs(list, {4})) << position;
  }
}

// The play queue's pattern: one thread appends while another takes the
// head and swaps. The positions must stay 0..n-1, so that every remove and
// swap keeps working.
TEST_F(PlaylistsTest, ConcurrentAppendsAndRemovesKeepPositionsGapless) {
  auto& library = collections_manager::instance();
  const std::int64_t list = find_or_create("queue", false, false, true);
  const auto pool = songs(10);
  ASSERT_TRUE(library.add_songs_to_playlist(list, pool, -1, false));
  constexpr int kRounds = 300;
  // The threads count their failures and the test checks them after the joins. `refused` is raised
  // by both threads and so must be atomic.
  std::atomic<int> removed{0};
  std::atomic<int> refused{0};
  std::thread appender([&] {
    for (int i = 0; i < kRounds; ++i)
      if (!library.add_songs_to_playlist(list, {pool[i % pool.size()]}, -1, false))
        refused.fetch_add(1);
  });
  std::thread taker([&] {
    for (int i = 0; i < kRounds; ++i) {
      playlist_metadata record;
      // With three entries at least two remain after the remove, so swapping 0 and 1 stays valid.
      // The count cannot shrink between this check and the edits, because the other thread only
      // appends.
      if (!library.get_playlist(list, record) || record.song_count < 3) continue;
      if (library.remove_playlist_songs(list, {0})) {
        removed.fetch_add(1);
      } else {
        refused.fetch_add(1);
      }
      if (!library.swap_playlist_songs(list, 0, 1)) refused.fetch_add(1);
    }
  });
  appender.join();
  taker.join();
  EXPECT_EQ(refused.load(), 0);
  // The 10 first songs and one per append, less those removed: 250 removes would leave 10 + 300 -
  // 250 = 60. This holds only if no append was refused, which is checked just above.
  const std::int64_t expected = 10 + kRounds - removed.load();
  std::vector<std::int64_t> gapless(static_cast<std::size_t>(expected));
  for (std::size_t i = 0; i < gapless.size(); ++i) gapless[i] = static_cast<std::int64_t>(i);
  EXPECT_EQ(orders(list), gapless);
  // Removing by the last expected position shows that the list still accepts edits up to its end.
  EXPECT_TRUE(library.remove_playlist_songs(list, {expected - 1}));
}

// Numbers after the name may repeat or not be plain numbers; the next name
// takes the smallest number no playlist has.
TEST_F(PlaylistsTest, NumberedNamesSkipRepeatedAndOddNumbers) {
  // Only a plain number behind the name takes that number. "Road Trip 1 (old)" takes none, so
  // after 1 and 2 comes 3; "Mix -1" leaves 1 free; "Jazz 01" does not stand for 2, the first gap
  // between 1 and 3.
  struct row {
    std::vector<std::string> existing;
    const char* expected;
  } const cases[] = {
      {{"Road Trip", "Road Trip 1", "Road Trip 1 (old)", "Road Trip 2"}, "Road Trip 3"},
      {{"Mix", "Mix -1", "Mix 2"}, "Mix 1"},
      {{"Jazz", "Jazz 1", "Jazz 01", "Jazz 3"}, "Jazz 2"},
      {{"Soul", "Soul 2", "Soul 2"}, "Soul 1"},
  };
  auto& library = collections_manager::instance();
  for (const row& c : cases) {
    for (const std::string& name : c.existing) find_or_create(name, false, false, false);
    playlist_metadata made;
    // The first name of each row is the plain one and is already taken, so the call has to add a
    // number.
    EXPECT_TRUE(library.create_playlist(c.existing[0], made, true, 8)) << c.expected;
    EXPECT_EQ(made.name, c.expected);
  }
}

}  // namespace
}  // namespace core2
