#include "music_library/collection_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "music_library/collection_queries.h"
#include "music_library/tests/library_fixture.h"
#include "synchronization/synchronization_manager.h"
#include "utils/testing/polling_probe.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

// A gate inside SQL: test_hold_window() waits while the gate is closed.
// Every connection opened after install() knows the function.
class sql_gate {
 public:
  static sql_gate& instance() {
    static sql_gate gate;
    return gate;
  }
  // `open_connection` (the test thread's, open already) gets the function
  // too.
  void install(sqlite3* open_connection) {
    static const bool installed = [] {
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(&sql_gate::add_function));
      return true;
    }();
    (void)installed;
    add_function(open_connection, nullptr, nullptr);
  }
  void close() {
    std::lock_guard<std::mutex> guard(_lock);
    _closed = true;
    _entered = false;
  }
  void open() {
    std::lock_guard<std::mutex> guard(_lock);
    _closed = false;
    _changed.notify_all();
  }
  bool wait_entered(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(_lock);
    return _changed.wait_for(guard, limit, [this] { return _entered; });
  }

 private:
  static int add_function(sqlite3* db, const char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "test_hold_window", 0, SQLITE_UTF8, nullptr, &hold, nullptr,
                                   nullptr);
  }
  static void hold(sqlite3_context* context, int, sqlite3_value**) {
    sql_gate& gate = instance();
    std::unique_lock<std::mutex> guard(gate._lock);
    gate._entered = true;
    gate._changed.notify_all();
    gate._changed.wait_for(guard, std::chrono::seconds(30), [&gate] { return !gate._closed; });
    sqlite3_result_int(context, 0);
  }
  std::mutex _lock;
  std::condition_variable _changed;
  bool _closed = false;
  bool _entered = false;
};

class CollectionRefreshTest : public testing::library_fixture {
 protected:
  void SetUp() override {
    library_fixture::SetUp();
    updates.attach();
  }
  // 300 songs and a list over them whose window loads wait at the SQL gate
  // while it is closed; its first window, rows [0, 100), is loaded.
  std::unique_ptr<song_collection> gated_songs() {
    many_songs(300);
    // Before the refresh thread opens its connection: its first window.
    sql_gate::instance().install(db().db().handle());
    auto c = std::make_unique<song_collection>(
        mode_every_row, collection_sql::song_select, "AND test_hold_window() = 0", "song_id",
        "SELECT song_id FROM songs ORDER BY song_title", 0, 0, 100);
    EXPECT_EQ(c->size(), 100);
    return c;
  }
  // Closes the gate and asks for row 250 of `c`; true once the refresh
  // thread's window load waits at the gate.
  bool hold_window_of_row_250(song_collection& c) {
    sql_gate& gate = sql_gate::instance();
    gate.close();
    song_metadata m;
    EXPECT_FALSE(c.get(250, m, true));
    return gate.wait_entered(std::chrono::seconds(10));
  }
  std::string title_at(song_collection& c, std::uint32_t index) {
    song_metadata m;
    EXPECT_TRUE(c.get(index, m, false)) << index;
    return m.title;
  }
  testing::update_recorder updates;
};

using event = testing::update_recorder::event;

TEST_F(CollectionRefreshTest, ChangedSongReloadsOnlyTheWindowsThatHoldIt) {
  many_songs(300);
  auto front = library->all_songs(mode_every_row);
  auto back = library->all_songs(mode_every_row);
  ASSERT_TRUE(back->load(250));  // window [200, 300)
  const std::int64_t id = front->id_at(5);
  exec({"UPDATE songs SET song_title = 't000005 edited' WHERE song_id = ?", {id}});
  EXPECT_EQ(title_at(*front, 5), "t000005");  // stale until told
  updates.take();
  collection_changes changes;
  changes.songs().insert(id);
  changes.albums().insert(id);  // no album list is open
  library->on_objects_changed(changes);
  EXPECT_EQ(title_at(*front, 5), "t000005 edited");
  EXPECT_EQ(updates.take(), (std::vector<event>{{front.get(), true}}));
  // The id list is not rebuilt: the song keeps its row.
  EXPECT_EQ(front->id_at(5), id);
  // A fetched song (result 0) reaches song lists; a failed fetch does not.
  exec({"UPDATE songs SET song_title = 'fetched' WHERE song_id = ?", {back->id_at(210)}});
  synchronization_manager::instance().notify_get_song(3, back->id_at(210), false);
  EXPECT_TRUE(updates.take().empty());
  synchronization_manager::instance().notify_get_song(0, back->id_at(210), false);
  EXPECT_EQ(title_at(*back, 210), "fetched");
  EXPECT_EQ(updates.take(), (std::vector<event>{{back.get(), true}}));
  library->on_songs_changed({front->id_at(1), back->id_at(299)});
  EXPECT_EQ(updates.take().size(), 2u);
}

TEST_F(CollectionRefreshTest, IdZeroRequeriesTheKindAndFilterObjectsRequery) {
  const std::int64_t s = song({"s"});
  const std::int64_t first = playlist("first");
  const std::int64_t second = playlist("other");
  auto lists = library->playlists(1, true);
  auto entries = library->playlist_songs(first, mode_every_row);
  auto other = library->playlist_songs(second, mode_every_row);
  EXPECT_EQ(lists->count(), 2u);
  playlist("third");
  entry(first, s, 0);
  updates.take();
  library->notify_playlist_changed(0);
  EXPECT_EQ(lists->count(), 3u);
  EXPECT_EQ(updates.take(), (std::vector<event>{{lists.get(), false}}));
  EXPECT_EQ(entries->count(), 0u);  // not its filter object
  library->notify_playlist_changed(first);
  EXPECT_EQ(entries->count(), 1u);
  EXPECT_EQ(other->count(), 0u);
  // The list of playlists holds it in its window: re-read, recentred.
  auto seen = updates.take();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<event>{{nullptr, false}, {lists.get(), true}}));
  // The library-changed signal re-queries everything once.
  exec("DELETE FROM playlist_songs");
  synchronization_manager::instance().notify_library_changed();
  ASSERT_TRUE(updates.wait_for({nullptr, false}));
  EXPECT_EQ(entries->count(), 0u);
  EXPECT_EQ(updates.take(), (std::vector<event>{{nullptr, false}}));
}

// A burst of library changes (an import reports one per batch) costs the
// reporting thread nothing: the open lists are re-queried by the refresh
// machinery, each once for all the changes that came during a round, and
// each round ends with one announcement.
TEST_F(CollectionRefreshTest, BurstOfLibraryChangesRequeriesOnceOffTheCallersThread) {
  many_songs(300);
  auto songs = library->all_songs(mode_every_row);
  auto albums = library->albums(mode_every_row);
  auto lists = library->playlists(1, true);
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  // The first round's announcement is held until the burst is over.
  std::mutex gate_lock;
  std::condition_variable gate;
  bool held = false, released = false;
  std::thread::id announced_on;
  auto connection = library->connect_collection_updated([&](cached_collection_base* c, bool) {
    if (c != nullptr) return;
    std::unique_lock<std::mutex> guard(gate_lock);
    announced_on = std::this_thread::get_id();
    if (held) return;
    held = true;
    gate.notify_all();
    gate.wait_for(guard, std::chrono::seconds(10), [&] { return released; });
  });
  updates.take();
  exec("INSERT INTO songs (song_filename, song_title) VALUES ('new.mp3', 'new')");
  std::thread::id reporter_id;
  std::thread reporter([&reporter_id] {
    reporter_id = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i) synchronization_manager::instance().notify_library_changed();
  });
  {
    std::unique_lock<std::mutex> guard(gate_lock);
    ASSERT_TRUE(gate.wait_for(guard, std::chrono::seconds(10), [&] { return held; }));
  }
  reporter.join();  // while the first round is held
  EXPECT_EQ(songs->count(), 301u);
  {
    std::lock_guard<std::mutex> guard(gate_lock);
    released = true;
  }
  gate.notify_all();
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  const auto seen = updates.take();
  // The first change's round, then at most one for the other 49.
  const auto rounds = std::count(seen.begin(), seen.end(), event{nullptr, false});
  EXPECT_GE(rounds, 1);
  EXPECT_LE(rounds, 2);
  {
    std::lock_guard<std::mutex> guard(gate_lock);
    EXPECT_NE(announced_on, reporter_id);
    EXPECT_NE(announced_on, std::this_thread::get_id());
  }
  connection.disconnect();
}

// A view that asks for rows faster than windows load (a fast scroll while
// the refresh thread is busy) queues each collection once; the request
// served is the latest, so the window lands where the view is now.
TEST_F(CollectionRefreshTest, RequestsWhileTheRefreshThreadIsBusyQueueEachCollectionOnce) {
  many_songs(3000);
  auto songs = library->all_songs(mode_every_row);
  auto others = library->all_songs(mode_every_row);
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  // The refresh thread is held in the announcement of a first window.
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  auto connection = library->connect_collection_updated([&](cached_collection_base* c, bool) {
    if (c != others.get() || !first.exchange(false)) return;
    holding.set_value();
    released.wait_for(std::chrono::seconds(20));
  });
  song_metadata m;
  others->get(2000, m, true);
  ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Both views scroll away from their windows ([0, 100) and [1950, 2050)).
  for (std::uint32_t index = 1000; index < 2990; ++index) {
    EXPECT_FALSE(songs->get(index, m, true));
    EXPECT_FALSE(others->get(index - 1000 < 1900 ? index - 1000 : index, m, true));
  }
  EXPECT_LE(collection_refresh::instance().queued_requests(), 2u);
  release.set_value();
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  EXPECT_EQ(songs->window_start(), 2989u - 50u);
  EXPECT_EQ(others->window_start(), 2989u - 50u);
  // Each window was announced as moved for the rows the view lacked.
  EXPECT_TRUE(updates.wait_for({songs.get(), true}));
  EXPECT_TRUE(updates.wait_for({others.get(), true}));
  connection.disconnect();
}

// A window that takes long to load (a genre's window during an import)
// holds up only its own collection: while the refresh thread loads it,
// other lists are built, destroyed and ask for windows.
TEST_F(CollectionRefreshTest, ASlowWindowLoadHoldsUpOnlyItsOwnCollection) {
  auto gated = gated_songs();
  song_collection& slow = *gated;
  auto other = library->all_songs(mode_every_row);
  const bool entered = hold_window_of_row_250(slow);
  auto meanwhile = std::async(std::launch::async, [&] {
    auto built = library->all_songs(mode_every_row);
    song_metadata row;
    other->get(200, row, true);  // queued behind the slow window
    return built->count();       // and the list built is destroyed
  });
  const bool went_on = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  sql_gate::instance().open();
  ASSERT_TRUE(entered) << "the window load never reached the gate";
  EXPECT_TRUE(went_on) << "a window load held the collections lock";
  EXPECT_EQ(meanwhile.get(), 300u);
  EXPECT_TRUE(updates.wait_for({&slow, true}));
  EXPECT_TRUE(updates.wait_for({other.get(), true}));
  song_metadata m;
  EXPECT_TRUE(slow.get(250, m, false));
}

// A window loads into a copy, with no lock held across its SQL: while the
// refresh thread is held inside the load, the view's get() on the same list
// answers from the window it has, at once.
TEST_F(CollectionRefreshTest, GetAnswersFromTheCurrentWindowWhileItsNextOneLoads) {
  auto gated = gated_songs();
  song_collection& slow = *gated;
  const std::uint32_t id10 = slow.id_at(10);
  const bool entered = hold_window_of_row_250(slow);
  testing::polling_probe asking([&] {
    song_metadata row;
    return slow.get(10, row, false) && row.id == std::int64_t{id10} && !slow.get(250, row, false) &&
           slow.window_start() == 0;
  });
  const bool answered = asking.answered_within(std::chrono::seconds(5));
  sql_gate::instance().open();
  asking.finish();
  ASSERT_TRUE(entered) << "the window load never reached the gate";
  EXPECT_TRUE(answered) << "get() waited for the window being loaded";
  EXPECT_TRUE(updates.wait_for({&slow, true}));
  song_metadata m;
  ASSERT_TRUE(slow.get(250, m, false));
  EXPECT_EQ(m.id, std::int64_t{slow.id_at(250)});
}

// A list destroyed while the refresh thread loads its window (with no lock
// held) waits for the load to end, which never touches a destroyed list.
TEST_F(CollectionRefreshTest, AListDestroyedWhileItsWindowLoadsWaitsForTheLoad) {
  auto gated = gated_songs();
  const bool entered = hold_window_of_row_250(*gated);
  std::atomic<bool> destroyed{false};
  std::thread destroying([&] {
    gated.reset();
    destroyed = true;
  });
  collection_refresh& refresh = collection_refresh::instance();
  const bool waited =
      testing::wait_until([&] { return refresh.removals_waiting() == 1; }, std::chrono::seconds(5));
  const bool early = destroyed.load();
  sql_gate::instance().open();
  destroying.join();
  ASSERT_TRUE(entered) << "the window load never reached the gate";
  EXPECT_TRUE(waited && !early) << "the list was destroyed while its window loaded";
  EXPECT_TRUE(refresh.wait_until_idle(std::chrono::seconds(10)));
}

// A window read for an id list that was replaced while its SQL ran is never
// served: the list is replaced at once, and the rows served afterwards are
// those of the new list.
TEST_F(CollectionRefreshTest, AWindowLoadedForAReplacedIdListIsNotServed) {
  auto gated = gated_songs();
  song_collection& slow = *gated;
  std::vector<std::int64_t> reversed;
  for (std::uint32_t i = slow.count(); i-- > 0;) reversed.push_back(slow.id_at(i));
  const bool entered = hold_window_of_row_250(slow);
  testing::polling_probe replacing([&] { return slow.set_ids(reversed) == 300u; });
  const bool replaced = replacing.answered_within(std::chrono::seconds(5));
  sql_gate::instance().open();
  replacing.finish();
  ASSERT_TRUE(entered) << "the window load never reached the gate";
  EXPECT_TRUE(replaced) << "replacing the id list waited for a window load";
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  ASSERT_EQ(slow.id_at(250), static_cast<std::uint32_t>(reversed[250]));
  song_metadata m;
  for (std::uint32_t i = 0; i < slow.count(); ++i) {
    if (slow.get(i, m, false)) {
      EXPECT_EQ(m.id, std::int64_t{slow.id_at(i)}) << i;
    }
  }
}

// A change set that re-queries a list with a slow id query holds up only
// that list: while it runs, other lists are built and get their windows.
TEST_F(CollectionRefreshTest, ASlowChangeSetRequeryHoldsUpOnlyItsOwnCollection) {
  many_songs(300);
  // The reporting thread below opens its connection after this.
  sql_gate& gate = sql_gate::instance();
  gate.install(db().db().handle());
  song_collection slow(mode_every_row, collection_sql::song_select, "", "song_id",
                       "SELECT song_id FROM songs WHERE test_hold_window() = 0 ORDER BY song_title",
                       0, 0, 100);
  ASSERT_EQ(slow.count(), 300u);
  auto other = library->all_songs(mode_every_row);
  gate.close();
  std::thread reporter([this] {
    collection_changes changes;
    changes.songs().insert(0);  // every song list is re-queried
    library->on_objects_changed(changes);
  });
  const bool entered = gate.wait_entered(std::chrono::seconds(10));
  auto meanwhile = std::async(std::launch::async, [&] {
    auto built = library->all_songs(mode_every_row);
    song_metadata row;
    other->get(200, row, true);
    return built->count();
  });
  const bool went_on = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const bool loaded = updates.wait_for({other.get(), true});
  gate.open();
  reporter.join();
  ASSERT_TRUE(entered) << "the re-query never reached the gate";
  EXPECT_TRUE(went_on) << "a change set held the collections lock across a re-query";
  EXPECT_TRUE(loaded) << "a window waited for another list's re-query";
  EXPECT_EQ(meanwhile.get(), 300u);
  EXPECT_TRUE(updates.wait_for({&slow, false}));
  EXPECT_EQ(slow.count(), 300u);
}

// A change set's re-query reads the list's ids with no lock held: while it
// is held inside the id query, get() on that list answers from its window.
TEST_F(CollectionRefreshTest, GetAnswersWhileAChangeSetRequeriesItsList) {
  many_songs(300);
  sql_gate& gate = sql_gate::instance();
  gate.install(db().db().handle());
  song_collection listed(
      mode_every_row, collection_sql::song_select, "", "song_id",
      "SELECT song_id FROM songs WHERE test_hold_window() = 0 ORDER BY song_title DESC", 0, 0, 100);
  const std::uint32_t first = listed.id_at(10);
  gate.close();
  std::thread reporter([this] {
    collection_changes changes;
    changes.songs().insert(0);
    library->on_objects_changed(changes);
  });
  const bool entered = gate.wait_entered(std::chrono::seconds(10));
  testing::polling_probe asking([&] {
    song_metadata row;
    return listed.get(10, row, false) && row.id == std::int64_t{first} && listed.count() == 300u;
  });
  const bool answered = asking.answered_within(std::chrono::seconds(5));
  gate.open();
  asking.finish();
  reporter.join();
  ASSERT_TRUE(entered) << "the re-query never reached the gate";
  EXPECT_TRUE(answered) << "get() waited for its list's id query";
  song_metadata m;
  ASSERT_TRUE(listed.get(10, m, false));
  EXPECT_EQ(m.id, std::int64_t{listed.id_at(10)});
  EXPECT_EQ(listed.count(), 300u);
}

// A list is re-queried at most once per gap however often the library
// changes (an import's batches): a change that comes right after a
// re-query round waits for the gap to pass before its own round.
TEST_F(CollectionRefreshTest, ALibraryChangeSoonAfterARequeryWaitsForTheGap) {
  many_songs(20);
  auto songs = library->all_songs(mode_every_row);
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  std::mutex lock;
  std::vector<std::chrono::steady_clock::time_point> rounds;
  auto connection = library->connect_collection_updated([&](cached_collection_base* c, bool) {
    if (c != nullptr) return;
    std::lock_guard<std::mutex> guard(lock);
    rounds.push_back(std::chrono::steady_clock::now());
  });
  auto count = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return rounds.size();
  };
  // The first round's re-query begins after this moment, the second's at
  // least a gap after the first's.
  const auto before = std::chrono::steady_clock::now();
  synchronization_manager::instance().notify_library_changed();
  ASSERT_TRUE(testing::wait_until([&] { return count() == 1; }));
  synchronization_manager::instance().notify_library_changed();
  ASSERT_TRUE(testing::wait_until([&] { return count() == 2; }));
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_GE(rounds[1] - before, collection_refresh::min_requery_gap);
  }
  connection.disconnect();
}

TEST_F(CollectionRefreshTest, DeletedRowLeavesAGivenIdCollection) {
  const std::int64_t a = song({"a"}), b = song({"b"});
  auto songs = library->songs_with_ids({a, b});
  ASSERT_TRUE(songs->load(0));
  exec({"DELETE FROM songs WHERE song_id = ?", {a}});
  collection_changes changes;
  changes.songs().insert(a);
  library->on_objects_changed(changes);
  EXPECT_EQ(ids_of(*songs), (std::vector<std::int64_t>{b}));
  ASSERT_TRUE(songs->load(0));
  EXPECT_EQ(title_at(*songs, 0), "b");
}

// A subscriber that takes its own lock in the slot (the player's music
// source) while another thread, holding that lock, asks a collection for a
// row: no announcement may be made with a collections lock held.
TEST_F(CollectionRefreshTest, SlotsRunWithoutTheCollectionsLock) {
  many_songs(400);
  auto watched = library->all_songs(mode_every_row);
  auto asked = library->all_songs(mode_every_row);
  using trigger = std::function<void()>;
  const trigger triggers[] = {
      [&] {  // a change set, announced on the reporting thread
        collection_changes changes;
        changes.songs().insert(watched->id_at(3));
        library->on_objects_changed(changes);
      },
      [&] {  // a requested window, announced on the refresh thread
        song_metadata m;
        watched->get(350, m, true);
      },
  };
  for (const trigger& fire : triggers) {
    ASSERT_TRUE(watched->load(0));
    std::mutex source_lock;
    std::promise<void> in_slot, slot_done;
    std::atomic<bool> first{true};
    auto connection = library->connect_collection_updated([&](cached_collection_base* c, bool) {
      if (c != watched.get() || !first.exchange(false)) return;
      in_slot.set_value();
      { std::lock_guard<std::mutex> guard(source_lock); }
      slot_done.set_value();
    });
    std::unique_lock<std::mutex> held(source_lock);
    std::thread reporter(fire);
    ASSERT_EQ(in_slot.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // With the source lock held, ask for a row that needs a refresh.
    auto asking = std::async(std::launch::async, [&] {
      song_metadata m;
      asked->get(390, m, true);
    });
    if (asking.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "deadlock: a slot ran with the collections lock held";
      std::_Exit(1);
    }
    held.unlock();
    reporter.join();
    // The slot may run on the refresh thread: let it leave before the
    // lock it takes goes away.
    ASSERT_EQ(slot_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    connection.disconnect();
  }
}

TEST_F(CollectionRefreshTest, StopDropsRequestsAndQueuesNothingLater) {
  many_songs(300);
  auto songs = library->all_songs(mode_every_row);
  library->stop();
  EXPECT_FALSE(collection_refresh::instance().is_running());
  song_metadata m;
  EXPECT_FALSE(songs->get(250, m, true));
  EXPECT_TRUE(songs->get(10, m, true));  // direct calls still work
  library->stop();                       // a second stop finds nothing to do
  collection_changes changes;
  changes.songs().insert(0);
  library->on_objects_changed(changes);  // nothing registered any more
  EXPECT_TRUE(updates.take().empty());
}

}  // namespace
}  // namespace core2
