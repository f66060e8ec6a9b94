#include "music_library/fuzzy_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"
#include "utils/testing/wait_until.h"
#include "utils/testing/worker_gate.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using std::chrono::milliseconds;

constexpr std::uint8_t kDesktopMask = 47;
const milliseconds kTimeout(20000);

class FuzzyManagerTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::harmovanta_path, dir_.path().string(), false);
    s.set_string(settings_keys::fuzzy_search_directory, index_dir().string(), false);
    s.set_string(settings_keys::fuzzy_search_filename, "fuzzy.dat", false);
  }
  void TearDown() override { manager().stop(); }

  static fuzzy_manager& manager() { return fuzzy_manager::instance(); }
  fs::path index_dir() const { return dir_.path() / "search"; }
  fs::path temp_dir() const { return dir_.path() / "search_temp"; }
  fs::path backup_dir() const { return dir_.path() / "search_back"; }

  // Songs "<title>" by "Frank" on "Night Songs" (album artist "Frank
  // Band"), an artist "Ella", a playlist "Road Trip" and a genre "Jazz".
  void fill_library(int extra_songs = 0) {
    exec("INSERT INTO artists (artist_id, artist_name) VALUES (1, 'Frank'), (2, 'Ella')");
    exec(
        "INSERT INTO albums (album_id, album_name, album_artist_name) VALUES (1, 'Night Songs', "
        "'Frank Band'), (2, 'Lonely', NULL)");
    add_titled_song(1, "Blue Moon");
    add_titled_song(2, "Fly Me");
    exec("INSERT INTO playlists (playlist_id, playlist_name) VALUES (3, 'Road Trip')");
    exec("INSERT INTO genres (genre_id, genre_name) VALUES (4, 'Jazz')");
    for (int i = 0; i < extra_songs; ++i) add_titled_song(100 + i, "Song" + std::to_string(i));
  }
  void add_titled_song(std::int64_t id, const std::string& title) {
    exec(
        {"INSERT INTO songs (song_id, song_filename, song_title, song_artist_id, song_album_id) "
         "VALUES (?, ?, ?, 1, 1)",
         {id, "/m/" + std::to_string(id) + ".mp3", title}});
  }

  void rebuild_and_wait() {
    manager().rebuild();
    ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  }
  int search(const std::string& query, search_result_t& codes, std::uint8_t mask = 63) {
    search_result_by_type_t by_kind;
    return manager().search(query, codes, by_kind, mask);
  }
  int count(const std::string& query, std::uint8_t mask = 63) {
    search_result_t codes;
    return search(query, codes, mask);
  }
  static std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  void write_marker(const fs::path& path) { std::ofstream(path.string()) << "old"; }
  // Cuts a file of the index to `size` bytes (the index must be closed).
  void cut(const std::string& file, std::uintmax_t size) {
    fs::resize_file(index_dir() / file, size);
  }
};

TEST_F(FuzzyManagerTest, RebuildLeavesTheIndexFolderAndSearchFindsAfterOpen) {
  fill_library();
  search_result_t codes;
  search_result_by_type_t by_kind;
  EXPECT_EQ(search("moon", codes), -3);
  EXPECT_EQ(collections_manager::instance().search("moon", codes, by_kind, kDesktopMask), -3);
  rebuild_and_wait();
  const std::set<std::string> files = files_in(index_dir());
  EXPECT_TRUE(files.count("fuzzy.dat") && files.count("fuzzy.dat.six")) << files.size();
  EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) {
    return f.size() > 4 && f.compare(f.size() - 4, 4, ".cdb") == 0;
  }));
  EXPECT_FALSE(fs::exists(temp_dir()));
  EXPECT_FALSE(fs::exists(backup_dir()));
  // A build while the index is closed leaves it closed.
  EXPECT_EQ(search("moon", codes), -3);

  collections_manager& facade = collections_manager::instance();
  facade.open_search_index();
  ASSERT_EQ(facade.search("moon", codes, by_kind, kDesktopMask), 1);
  EXPECT_EQ(codes, search_result_t{search_result_code(1, search_kind_song)});
  EXPECT_EQ(by_kind[search_kind_song], std::vector<std::uint32_t>{1});

  struct {
    const char* query;
    std::uint8_t mask;
    std::set<std::uint32_t> expected;
  } cases[] = {
      {"frank",
       kDesktopMask,
       {search_result_code(1, search_kind_song), search_result_code(2, search_kind_song),
        search_result_code(1, search_kind_artist)}},
      {"band", kDesktopMask, {}},  // only an album artist holds it
      {"band", search_kind_album_artist, {search_result_code(1, search_kind_album_artist)}},
      {"frank", search_kind_album_artist, {search_result_code(1, search_kind_album_artist)}},
      {"road", kDesktopMask, {search_result_code(3, search_kind_playlist)}},
      {"jazz", kDesktopMask, {search_result_code(4, search_kind_genre)}},
      {"lonely", kDesktopMask, {search_result_code(2, search_kind_album)}},
      {"night songs", search_kind_album, {search_result_code(1, search_kind_album)}},
      {"", kDesktopMask, {}},
      {" \t\r\n", kDesktopMask, {}},
  };
  for (const auto& c : cases) {
    search_result_t found;
    const int n = search(c.query, found, c.mask);
    EXPECT_EQ(n, static_cast<int>(found.size())) << c.query;
    EXPECT_EQ(std::set<std::uint32_t>(found.begin(), found.end()), c.expected) << c.query;
  }
  // Mask 47 never gives album artists, whatever the query.
  for (const char* query : {"f", "fr", "frank band", "b", "n", "s"}) {
    search_result_t found;
    ASSERT_GE(search(query, found, kDesktopMask), 0);
    for (std::uint32_t code : found) EXPECT_NE(code >> 24, search_kind_album_artist) << query;
  }
  facade.close_search_index();
  EXPECT_EQ(search("moon", codes), -3);
}

TEST_F(FuzzyManagerTest, EmptyLibraryGivesNoHits) {
  rebuild_and_wait();
  manager().open();
  EXPECT_EQ(count("moon"), 0);
  EXPECT_EQ(count("a"), 0);
  EXPECT_TRUE(files_in(index_dir()).count("fuzzy.dat"));
}

// Rebuilds asked for during a build (a burst of library changes) neither
// wait nor cancel it: the first build runs to its end and swaps, then one
// more build runs and takes in what changed meanwhile. No file of an
// earlier build (the stale one in the temporary folder) reaches the index.
TEST_F(FuzzyManagerTest, RebuildsDuringABuildRunOnceAfterIt) {
  fill_library(300);
  rebuild_and_wait();
  const unsigned before = manager().builds_started();
  write_marker(index_dir() / "old-marker");
  fs::create_directory(temp_dir());
  write_marker(temp_dir() / "fuzzy.dat.99.cdb");

  // The first build stops at its tenth row until the test lets it go on.
  std::atomic<int> rows{0};
  std::atomic<bool> temp_clean{false};
  testing::worker_gate held;
  held.close([&](std::function<void()> blocker) {
    manager().set_row_observer([&, blocker](std::uint8_t, std::int64_t) {
      const int n = ++rows;
      if (n == 1) temp_clean = !fs::exists(temp_dir() / "fuzzy.dat.99.cdb");
      if (n == 10) blocker();
    });
    manager().rebuild();
  });
  // A burst of changes while the build is held: each returns at once.
  add_titled_song(2000, "Latecomer");
  for (int i = 0; i < 20; ++i) manager().rebuild();
  EXPECT_FALSE(manager().cancel_requested());
  EXPECT_FALSE(manager().wait_until_idle(milliseconds(0)));
  held.open();
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));

  EXPECT_EQ(manager().builds_started(), before + 2);
  EXPECT_GT(rows, 2 * 300);  // both builds read every row
  EXPECT_TRUE(temp_clean);
  const std::set<std::string> files = files_in(index_dir());
  EXPECT_FALSE(files.count("old-marker"));
  EXPECT_FALSE(files.count("fuzzy.dat.99.cdb"));
  EXPECT_FALSE(fs::exists(temp_dir()));
  EXPECT_FALSE(fs::exists(backup_dir()));
  manager().open();
  search_result_t codes;
  ASSERT_GT(search("song299", codes), 0);
  EXPECT_EQ(codes.front(), search_result_code(399, search_kind_song));
  EXPECT_EQ(count("latecomer"), 1);
}

// The end of an import or a merge: the running build read the library
// before the last change and is not worth finishing. restart() cancels it
// and builds again at once; a waiter for idleness, waiting since before,
// wakes only when the fresh build has swapped in what changed.
TEST_F(FuzzyManagerTest, RestartCancelsTheRunningBuildAndBuildsAgainWithNoIdleMomentBetween) {
  fill_library(300);
  rebuild_and_wait();
  const unsigned before = manager().builds_started();
  // The first build stops at its tenth row until the test lets it go on.
  std::atomic<int> rows{0};
  testing::worker_gate held;
  held.close([&](std::function<void()> blocker) {
    manager().set_row_observer([&, blocker](std::uint8_t, std::int64_t) {
      if (++rows == 10) blocker();
    });
    manager().rebuild();
  });
  std::atomic<bool> idle{false};
  std::atomic<int> late{-100};
  std::thread waiter([&] {
    idle = manager().wait_until_idle(kTimeout);
    manager().open();
    late = count("latecomer");
  });
  add_titled_song(2000, "Latecomer");
  manager().restart();  // returns at once: the build is held
  EXPECT_TRUE(manager().cancel_requested());
  held.open();
  waiter.join();
  EXPECT_TRUE(idle);
  EXPECT_EQ(late, 1);
  EXPECT_EQ(manager().builds_started(), before + 2);
  EXPECT_GT(rows, 300);      // the fresh build read every row
  EXPECT_LT(rows, 2 * 300);  // the first one stopped at its tenth
}

// While an import runs, the library changes once per batch: a build asked
// for then waits its turn (at most one per gap), reading nothing while it
// waits; the import's end (restart) builds at once, and a stop drops the
// waiting build. Without an import a rebuild starts at once.
TEST_F(FuzzyManagerTest, WhileAnImportRunsRebuildsWaitTheirTurnAndTheEndBuildsAtOnce) {
  fill_library();
  // Longer than the test: no turn comes by itself.
  manager().set_import_build_gap(std::chrono::minutes(10));
  core_status::set(core_status::importing, true);
  manager().rebuild();  // the import's first batch: the first build starts at once
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_EQ(manager().builds_started(), 1u);

  std::atomic<int> rows{0};
  manager().set_row_observer([&](std::uint8_t, std::int64_t) { ++rows; });
  add_titled_song(2000, "Latecomer");
  for (int batch = 0; batch < 20; ++batch) manager().rebuild();
  EXPECT_EQ(manager().builds_started(), 1u);
  EXPECT_TRUE(manager().building());  // the index lags the library
  EXPECT_FALSE(manager().cancel_requested());
  manager().open();
  EXPECT_EQ(count("latecomer"), 0);

  // The import's end: one build at once, with every change.
  manager().restart();
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_EQ(manager().builds_started(), 2u);
  EXPECT_EQ(count("latecomer"), 1);
  EXPECT_GT(rows, 0);

  // A stop drops a build waiting for its turn, without reading a row.
  rows = 0;
  manager().rebuild();
  EXPECT_FALSE(manager().wait_until_idle(milliseconds(0)));
  manager().stop();
  EXPECT_TRUE(manager().wait_until_idle(milliseconds(0)));
  EXPECT_EQ(manager().builds_started(), 2u);
  EXPECT_EQ(rows, 0);

  // Its turn comes by itself once the gap since the last start has passed.
  add_titled_song(2001, "Straggler");
  manager().set_import_build_gap(milliseconds(50));
  manager().rebuild();
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_EQ(manager().builds_started(), 3u);
  EXPECT_EQ(count("straggler"), 1);

  // No import: each rebuild starts its build at once.
  manager().set_import_build_gap(std::chrono::minutes(10));
  core_status::set(core_status::importing, false);
  manager().rebuild();
  EXPECT_EQ(manager().builds_started(), 4u);
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  manager().rebuild();
  EXPECT_EQ(manager().builds_started(), 5u);
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
}

TEST_F(FuzzyManagerTest, StopCancelsARunningBuildAndMayBeCalledAgain) {
  fill_library(50);
  manager().set_row_observer([&](std::uint8_t, std::int64_t) {
    testing::wait_until([&] { return manager().cancel_requested(); }, kTimeout);
  });
  manager().rebuild();
  manager().stop();
  EXPECT_TRUE(manager().wait_until_idle(milliseconds(0)));
  EXPECT_FALSE(fs::exists(index_dir()));
  EXPECT_FALSE(fs::exists(temp_dir()));
  manager().stop();
  manager().stop();
}

// A build swapped in is announced once, with the manager's lock released
// (the slot searches) and the new index in place; a cancelled one is not.
TEST_F(FuzzyManagerTest, OnlyABuildSwappedInIsAnnouncedAndTheIndexIsThereByThen) {
  fill_library(50);
  std::atomic<int> announced{0};
  std::atomic<int> found{-10};
  boost::signals2::scoped_connection connection = fuzzy_manager::connect_index_swapped([&] {
    manager().open();
    search_result_t codes;
    found = search("moon", codes);
    manager().close();
    ++announced;
  });
  manager().set_row_observer([&](std::uint8_t, std::int64_t) {
    testing::wait_until([&] { return manager().cancel_requested(); }, kTimeout);
  });
  manager().rebuild();
  manager().stop();
  EXPECT_EQ(announced, 0);

  manager().set_row_observer({});
  rebuild_and_wait();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(found, 1);
}

// The building state is announced when a build starts and when the last
// build asked for during it has ended (a cancelled one too), with the
// manager's lock released; what the listener then reads is the state the
// announcement follows.
TEST_F(FuzzyManagerTest, BuildingIsAnnouncedAtTheStartAndAfterTheEnd) {
  fill_library(50);
  rebuild_and_wait();
  // The ended build announces its end after the idle wait may have returned;
  // stop() joins its thread, so that announcement is made before we listen.
  manager().stop();
  EXPECT_FALSE(manager().building());
  std::atomic<int> announced{0};
  boost::signals2::scoped_connection connection =
      fuzzy_manager::connect_building_changed([&] { ++announced; });
  std::atomic<int> rows{0};
  testing::worker_gate held;
  held.close([&](std::function<void()> blocker) {
    manager().set_row_observer([&, blocker](std::uint8_t, std::int64_t) {
      if (++rows == 1) blocker();
    });
    manager().rebuild();
  });
  EXPECT_EQ(announced, 1);  // before rebuild() returned
  EXPECT_TRUE(manager().building());
  manager().rebuild();  // runs after the held one: no idle moment between
  EXPECT_EQ(announced, 1);
  manager().set_row_observer({});
  held.open();
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_FALSE(manager().building());
  EXPECT_TRUE(testing::wait_until([&] { return announced == 2; }, kTimeout)) << announced;

  // A build stopped half-way is announced as ended too.
  manager().set_row_observer([&](std::uint8_t, std::int64_t) {
    testing::wait_until([&] { return manager().cancel_requested(); }, kTimeout);
  });
  manager().rebuild();
  EXPECT_EQ(announced, 3);
  manager().stop();
  EXPECT_EQ(announced, 4);  // stop() joined the thread: its announcement is made
  EXPECT_FALSE(manager().building());
  manager().set_row_observer({});
}

// Files that cannot be written completely (here: a file size limit, as a
// full disk would) are not swapped in: the old index stays.
TEST_F(FuzzyManagerTest, WriteFailureKeepsTheOldIndex) {
  fill_library();
  rebuild_and_wait();
  write_marker(index_dir() / "old-marker");
  for (int i = 0; i < 40; ++i) add_titled_song(1000 + i, "Fresh" + std::to_string(i));

  signal(SIGXFSZ, SIG_IGN);
  rlimit original;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  rlimit small = original;
  small.rlim_cur = 2100;  // room for the words, not for the ".six" database
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  manager().rebuild();
  const bool idle = manager().wait_until_idle(kTimeout);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);
  ASSERT_TRUE(idle);

  EXPECT_TRUE(fs::exists(index_dir() / "old-marker"));
  EXPECT_FALSE(fs::exists(temp_dir()));
  manager().open();
  EXPECT_EQ(count("moon"), 1);
  EXPECT_EQ(count("fresh1"), 0);  // not in the old index
  rebuild_and_wait();
  manager().open();
  EXPECT_GT(count("fresh1"), 0);
}

// A damaged index: -1 without a crash, the index is closed, and one
// rebuild repairs it; damage found again does not start another until a
// rebuild is asked for.
TEST_F(FuzzyManagerTest, DamagedIndexIsRepairedByOneRebuild) {
  fill_library();
  rebuild_and_wait();
  manager().open();
  ASSERT_EQ(count("moon"), 1);
  manager().close();
  const unsigned builds = manager().builds_started();

  cut("fuzzy.dat.six", 100);
  manager().open();
  EXPECT_EQ(count("moon"), -1);
  EXPECT_EQ(count("moon"), -3);  // closed
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_EQ(manager().builds_started(), builds + 1);
  manager().open();
  EXPECT_EQ(count("moon"), 1);
  manager().close();

  // Damaged again: refused, but no loop of rebuilds.
  cut("fuzzy.dat.six", fs::file_size(index_dir() / "fuzzy.dat.six") - 10);
  for (int round = 0; round < 3; ++round) {
    manager().open();
    EXPECT_EQ(count("moon"), -1);
  }
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_EQ(manager().builds_started(), builds + 1);
  rebuild_and_wait();
  manager().open();
  EXPECT_EQ(count("moon"), 1);
}

TEST_F(FuzzyManagerTest, MissingIndexIsNoDamage) {
  manager().open();
  EXPECT_EQ(count("moon"), -1);
  EXPECT_TRUE(manager().wait_until_idle(milliseconds(0)));
  EXPECT_EQ(manager().builds_started(), 0u);
}

// A row id of 2^24 and more has no room in a code; one of 2^32 + 5 would
// even pass for row 5 by its low 32 bits.
TEST_F(FuzzyManagerTest, RowIdsOutsideTheCodeAreLeftOut) {
  fill_library();
  add_titled_song(5, "Normal");
  add_titled_song((std::int64_t{1} << 32) + 5, "Overflow");
  add_titled_song(std::int64_t{1} << 24, "Toolarge");
  rebuild_and_wait();
  manager().open();
  search_result_t codes;
  EXPECT_EQ(search("overflow", codes), 0);
  EXPECT_EQ(search("toolarge", codes), 0);
  EXPECT_EQ(search("normal", codes), 1);
  EXPECT_EQ(codes, search_result_t{search_result_code(5, search_kind_song)});
}

// The search window asks for its 47 best hits only: the facade passes the
// limit through and gets the first hits of the unlimited search.
TEST_F(FuzzyManagerTest, LimitGivesTheFirstHitsOfTheFullSearch) {
  fill_library(60);
  rebuild_and_wait();
  collections_manager& library = collections_manager::instance();
  library.open_search_index();
  search_result_t all, best;
  search_result_by_type_t all_by_kind, best_by_kind;
  ASSERT_GT(library.search("song", all, all_by_kind, kDesktopMask), 47);
  ASSERT_EQ(library.search("song", best, best_by_kind, kDesktopMask, 47), 47);
  EXPECT_TRUE(std::equal(best.begin(), best.end(), all.begin()));
  search_result_by_type_t expected;
  for (std::uint32_t code : best) expected[code >> 24].push_back(code & 0xFFFFFF);
  EXPECT_EQ(best_by_kind, expected);
}

TEST_F(FuzzyManagerTest, LibraryChangeRebuilds) {
  fill_library();
  manager();  // subscribes
  synchronization_manager::instance().notify_library_changed();
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_EQ(manager().builds_started(), 1u);
  manager().open();
  EXPECT_EQ(count("moon"), 1);
}

// What a crash leaves behind: a backup folder, which would make the swap
// fail, and files of a build in the temporary folder, which must not be
// swapped in with the next build.
TEST_F(FuzzyManagerTest, LeftoversOfACrashDoNotReachTheIndex) {
  fill_library();
  rebuild_and_wait();
  fs::create_directory(backup_dir());
  write_marker(backup_dir() / "fuzzy.dat");
  fs::create_directory(temp_dir());
  write_marker(temp_dir() / "fuzzy.dat.99.cdb");
  add_titled_song(77, "Later");
  rebuild_and_wait();
  EXPECT_FALSE(fs::exists(backup_dir()));
  EXPECT_FALSE(fs::exists(temp_dir()));
  EXPECT_FALSE(files_in(index_dir()).count("fuzzy.dat.99.cdb"));
  manager().open();
  EXPECT_EQ(count("later"), 1);
}

TEST_F(FuzzyManagerTest, HiddenSongHitsAreMarked) {
  const std::int64_t local = add_song("local.mp3");
  const std::int64_t remote = add_song("remote.mp3", "phone");
  search_result_t codes = {
      search_result_code(static_cast<std::uint32_t>(local), search_kind_song),
      search_result_code(static_cast<std::uint32_t>(remote), search_kind_song),
      search_result_code(static_cast<std::uint32_t>(remote), search_kind_album)};
  std::vector<std::uint32_t> songs = {static_cast<std::uint32_t>(remote),
                                      static_cast<std::uint32_t>(local)};
  collections_manager::instance().mark_hidden_search_results(codes, songs);
  EXPECT_EQ(codes[0], search_result_code(static_cast<std::uint32_t>(local), search_kind_song));
  EXPECT_EQ(codes[1],
            search_result_code(static_cast<std::uint32_t>(remote), search_kind_song) | 0x80000000u);
  EXPECT_EQ(codes[2], search_result_code(static_cast<std::uint32_t>(remote), search_kind_album));
  EXPECT_EQ(songs, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(remote) | 0x80000000u,
                                               static_cast<std::uint32_t>(local)}));
}

// What a start decides: an index that is a finished build of the library
// as it is stays; a left-over temporary folder, a missing index, an index
// whose build did not finish (its library state is gone) or one built from
// an older library is built again, and search finds what the library holds.
TEST_F(FuzzyManagerTest, AStartRebuildsAnUnfinishedOrOlderIndexOnly) {
  EXPECT_FALSE(fuzzy_manager::rebuild_if_unfinished()) << "no songs, no index: nothing to find";
  fill_library();
  rebuild_and_wait();
  EXPECT_FALSE(fuzzy_manager::rebuild_if_unfinished()) << "a finished, current index";
  struct row {
    const char* what;
    std::function<void()> leave;
  } rows[] = {
      {"a left-over temporary folder",
       [&] {
         fs::create_directory(temp_dir());
         write_marker(temp_dir() / "fuzzy.dat");
       }},
      {"a missing index", [&] { fs::remove_all(index_dir()); }},
      {"an index whose build did not end", [&] { fs::remove(index_dir() / "library_state"); }},
      {"an index older than the library", [] {}},
  };
  const char* const titles[] = {"Comet", "Nebula", "Quasar", "Pulsar"};
  std::int64_t id = 200;
  for (const row& r : rows) {
    // A song the library gained without the index hearing of it (the
    // program was killed before or during the build that followed).
    const std::string title = titles[id - 200];
    add_titled_song(id++, title);
    r.leave();
    const unsigned builds = manager().builds_started();
    EXPECT_TRUE(fuzzy_manager::rebuild_if_unfinished()) << r.what;
    ASSERT_TRUE(manager().wait_until_idle(kTimeout));
    EXPECT_EQ(manager().builds_started(), builds + 1) << r.what;
    EXPECT_FALSE(fs::exists(temp_dir())) << r.what;
    manager().open();
    EXPECT_EQ(count(title), 1) << r.what;
    manager().close();
    EXPECT_FALSE(fuzzy_manager::rebuild_if_unfinished()) << r.what << ": current again";
  }
}

// A build that was cut short by stop() (the program's exit) leaves an index
// that the next start rebuilds.
TEST_F(FuzzyManagerTest, ABuildStoppedHalfwayIsDoneAgainAtTheNextStart) {
  fill_library(50);
  rebuild_and_wait();
  add_titled_song(300, "Meteor");
  manager().set_row_observer([&](std::uint8_t, std::int64_t) {
    testing::wait_until([&] { return manager().cancel_requested(); }, kTimeout);
  });
  manager().rebuild();
  manager().stop();
  manager().set_row_observer(nullptr);
  EXPECT_TRUE(fuzzy_manager::rebuild_if_unfinished());
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  manager().open();
  EXPECT_EQ(count("meteor"), 1);
}

// From outside: a process that builds the index is killed (SIGKILL) in the
// middle of a build, after the library gained a song; the next process's
// start rebuilds the index and search finds the song. Once with an index of
// an earlier build in place, once during the very first build.
class FuzzyManagerKillTest : public FuzzyManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FuzzyManagerKillTest, AKilledBuildIsRebuiltAtTheNextStart) {
  const bool built_before = GetParam();
  fill_library(50);
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first program: nothing of its manager exists in the parent.
    ::close(held[0]);
    if (built_before) {
      manager().rebuild();
      if (!manager().wait_until_idle(kTimeout)) ::_exit(3);
    }
    add_titled_song(400, "Comet");
    manager().set_row_observer([&](std::uint8_t, std::int64_t) {
      static bool told = false;
      if (told) return;
      told = true;
      if (::write(held[1], "h", 1) != 1) ::_exit(4);
      for (;;) ::pause();  // held here until killed
    });
    manager().rebuild();
    for (;;) ::pause();
  }
  ::close(held[1]);
  char byte = 0;
  const ssize_t got = ::read(held[0], &byte, 1);
  ::close(held[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(got, 1) << "the first program did not reach its build (status " << status << ")";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(fs::exists(temp_dir())) << "the killed build's folder";
  EXPECT_EQ(fs::exists(index_dir() / "fuzzy.dat"), built_before);

  // The next program's start.
  EXPECT_TRUE(fuzzy_manager::rebuild_if_unfinished());
  ASSERT_TRUE(manager().wait_until_idle(kTimeout));
  EXPECT_FALSE(fs::exists(temp_dir()));
  manager().open();
  EXPECT_EQ(count("comet"), 1);
  EXPECT_EQ(count("moon"), 1);
  manager().close();
  EXPECT_FALSE(fuzzy_manager::rebuild_if_unfinished()) << "current once rebuilt";
}

INSTANTIATE_TEST_SUITE_P(Builds, FuzzyManagerKillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterAnEarlierBuild" : "DuringTheFirstBuild";
                         });

}  // namespace
}  // namespace core2
