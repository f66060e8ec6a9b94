#include "core_facade/cleaner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "core_facade/core_facade.h"
#include "core_facade/file_cleaner.h"
#include "synchronization/db_diff.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/remove_songs_request.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

using namespace std::chrono_literals;

// Rejects the files named in its list.
class listed_cleaner : public has_to_be_cleaned {
 public:
  explicit listed_cleaner(std::vector<std::string> names) : _names(std::move(names)) {}
  bool must_clean(const std::string& name) override {
    ++calls;
    for (const std::string& n : _names)
      if (n == name) return true;
    return false;
  }
  std::atomic<int> calls{0};

 private:
  std::vector<std::string> _names;
};

// Keeps every file; its `hold_at`th answer waits until the clean-up is
// asked to stop, so that a stop always finds the clean-up on that file.
class holding_cleaner : public has_to_be_cleaned {
 public:
  explicit holding_cleaner(int hold_at) : _hold_at(hold_at) {}
  bool must_clean(const std::string&) override {
    if (++calls == _hold_at) {
      held = true;
      testing::wait_until([] { return cleaner::instance().is_stopping(); }, 30s);
    }
    return false;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> held{false};

 private:
  const int _hold_at;
};

class CleanerTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    settings_store::instance().set_string(settings_keys::artworks_path, dir_.file("artworks"),
                                          false);
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      if (auto* remove = dynamic_cast<const remove_songs_request*>(&r)) {
        std::lock_guard<std::mutex> guard(lock_);
        removals_.push_back(remove->songs());
        tags_.push_back(remove->tag());
      }
    });
  }
  void TearDown() override { communication_manager::instance().set_post_observer({}); }

  // Starts a clean-up as its callers do (one sync blocker left to the pass
  // it ends) and waits for its end.
  void clean() {
    sync_blocker(sync_blocker::taking::always).leave_to_pass();
    cleaner::instance().start(didDefault);
    wait_idle();
  }
  void wait_idle() {
    testing::wait_until([] { return cleaner::instance().is_idle(); }, 10s);
    ASSERT_TRUE(cleaner::instance().is_idle());
  }
  std::string touch(const std::string& name) {
    const std::string path = dir_.file(name);
    std::ofstream(path) << "x";
    return path;
  }
  std::int64_t add_playlist(const std::string& name, const std::vector<std::int64_t>& songs) {
    exec({"INSERT INTO playlists (playlist_name, playlist_song_count) VALUES (?, ?)",
          {name, songs.size()}});
    const std::int64_t id = db().last_insert_rowid();
    for (std::size_t i = 0; i < songs.size(); ++i)
      exec({"INSERT INTO playlist_songs VALUES (?, ?, ?)", {id, songs[i], i}});
    return id;
  }
  std::vector<std::vector<std::string>> removals() {
    std::lock_guard<std::mutex> guard(lock_);
    return removals_;
  }

  std::mutex lock_;
  std::vector<std::vector<std::string>> removals_;
  std::vector<int> tags_;
};

TEST_F(CleanerTest, LoggedOutDeletesVanishedSongsAndRepairsPlaylists) {
  settings_store::instance().set_bool(settings_keys::is_logged_account, false, true);
  const std::int64_t kept1 = add_song(touch("a.mp3"));
  const std::int64_t gone1 = add_song(dir_.file("b.mp3"));
  const std::int64_t kept2 = add_song(touch("c.mp3"));
  const std::int64_t gone2 = add_song(dir_.file("d.mp3"));
  exec({"UPDATE songs SET song_server_id = NULL WHERE song_id = ?", {gone2}});
  const std::int64_t remote = add_song(dir_.file("e.mp3"), "phone");
  const std::int64_t list = add_playlist("mix", {gone1, kept1, gone2, kept2, gone1, remote});
  const std::int64_t other = add_playlist("other", {kept2, kept1});

  file_cleaner files([] { return mount_table({"/"}, {}); });
  const cleaner::handler_registration files_registered(files);
  clean();

  EXPECT_EQ(numbers("SELECT song_id FROM songs ORDER BY song_id"),
            (std::vector<std::int64_t>{kept1, kept2, remote}));
  EXPECT_EQ(numbers({"SELECT pls_song_id FROM playlist_songs WHERE pls_playlist_id = ? "
                     "ORDER BY pls_song_order",
                     {list}}),
            (std::vector<std::int64_t>{kept1, kept2, remote}));
  EXPECT_EQ(numbers({"SELECT pls_song_order FROM playlist_songs WHERE pls_playlist_id = ? "
                     "ORDER BY pls_song_order",
                     {list}}),
            (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(number({"SELECT playlist_song_count FROM playlists WHERE playlist_id = ?", {list}}), 3);
  EXPECT_EQ(
      number({"SELECT playlist_remote_song_count FROM playlists WHERE playlist_id = ?", {list}}),
      1);
  EXPECT_EQ(numbers({"SELECT pls_song_order FROM playlist_songs WHERE pls_playlist_id = ? "
                     "ORDER BY pls_song_order",
                     {other}}),
            (std::vector<std::int64_t>{0, 1}));

  ASSERT_EQ(removals().size(), 1u);
  EXPECT_EQ(removals()[0], (std::vector<std::string>{"srv-" + dir_.file("b.mp3"), ""}));
  EXPECT_EQ(tags_[0], didDefault);
  EXPECT_TRUE(synchronization_manager::instance().is_sync_allowed());
}

TEST_F(CleanerTest, LoggedInMovesVanishedSongsToNotAvailable) {
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  const std::int64_t kept = add_song(touch("a.mp3"));
  const std::int64_t gone = add_song(dir_.file("b.mp3"));
  const std::int64_t drive = add_song("/media/hv-test-drive/Music/c.mp3");

  file_cleaner files([] { return mount_table({"/"}, {}); });
  const cleaner::handler_registration files_registered(files);
  clean();

  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 3);
  EXPECT_EQ(number("SELECT sp_type FROM sync_points WHERE sp_name = 'notavailable'"), 2);
  EXPECT_EQ(numbers("SELECT song_id FROM songs WHERE song_sp_id = (SELECT sp_id FROM "
                    "sync_points WHERE sp_name = 'notavailable')"),
            (std::vector<std::int64_t>{gone}));
  EXPECT_EQ(numbers("SELECT song_id FROM songs WHERE song_sp_id IS NULL ORDER BY song_id"),
            (std::vector<std::int64_t>{kept, drive}));
  EXPECT_TRUE(removals().empty());

  // The next clean-up finds the same sync point.
  exec("UPDATE songs SET song_sp_id = NULL");
  clean();
  EXPECT_EQ(number("SELECT COUNT(*) FROM sync_points WHERE sp_name = 'notavailable'"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_sp_id IS NOT NULL"), 1);
}

// A song that leaves this device while logged in is news for the peers:
// its change-log row comes after every position a peer has seen, so that
// the next diff is not empty and carries the presence without the song.
// The row keeps the song's change kind and time, which decide conflicts.
TEST_F(CleanerTest, LoggedInMoveIsLoggedForThePeers) {
  settings_store::instance().set_bool(settings_keys::is_logged_account, true, true);
  const std::int64_t kept = add_song(touch("a.mp3"));
  const std::int64_t gone = add_song(dir_.file("b.mp3"));
  add_song(dir_.file("c.mp3"), "phone");
  exec({"UPDATE change_log SET cl_timestamp = 1000 WHERE cl_rowid = ?", {gone}});
  const std::int64_t seen = number("SELECT MAX(cl_id) FROM change_log");
  const std::int64_t kind = number(
      {"SELECT cl_operation FROM change_log WHERE cl_object_type = 3 AND cl_rowid = ?", {gone}});

  listed_cleaner handler({dir_.file("b.mp3"), dir_.file("c.mp3")});
  const cleaner::handler_registration handler_registered(handler);
  clean();

  ASSERT_EQ(numbers("SELECT song_id FROM songs WHERE song_sp_id IS NULL"),
            (std::vector<std::int64_t>{kept}));
  EXPECT_EQ(numbers({"SELECT cl_rowid FROM change_log WHERE cl_id > ?", {seen}}),
            (std::vector<std::int64_t>{gone}))
      << "only the moved song is news";
  EXPECT_EQ(
      number({"SELECT COUNT(*) FROM change_log WHERE cl_object_type = 3 AND cl_rowid = ?", {gone}}),
      1);
  EXPECT_EQ(number({"SELECT cl_operation FROM change_log WHERE cl_object_type = 3 AND "
                    "cl_rowid = ?",
                    {gone}}),
            kind);
  EXPECT_EQ(number({"SELECT cl_timestamp FROM change_log WHERE cl_object_type = 3 AND "
                    "cl_rowid = ?",
                    {gone}}),
            1000);

  // A peer that had seen everything before gets a diff with the song.
  const std::string diff = dir_.file("peer.send");
  EXPECT_EQ(db_diff(db(), diff, seen, false), 1);
}

TEST_F(CleanerTest, AFailedDeleteKeepsSongsAndTellsNobody) {
  settings_store::instance().set_bool(settings_keys::is_logged_account, false, true);
  add_song(dir_.file("b.mp3"));
  exec("CREATE TRIGGER hv_refuse BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'no'); END");
  listed_cleaner handler({dir_.file("b.mp3")});
  const cleaner::handler_registration handler_registered(handler);
  clean();
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 1);
  EXPECT_TRUE(removals().empty());
  EXPECT_TRUE(synchronization_manager::instance().is_sync_allowed());
}

TEST_F(CleanerTest, UnusedArtworksGoWithTheirFilesInTheArtworksFolder) {
  boost::filesystem::create_directories(dir_.file("artworks"));
  const std::string unused = touch("artworks/1.jpg");
  const std::string used = touch("artworks/2.jpg");
  const std::string foreign = touch("not-an-artwork.jpg");
  exec({"INSERT INTO artworks (artwork_filename) VALUES (?), (?), (?)", {unused, used, foreign}});
  const std::int64_t song = add_song(touch("a.mp3"));
  exec(
      {"UPDATE songs SET song_artwork_id = (SELECT artwork_id FROM artworks WHERE "
       "artwork_filename = ?) WHERE song_id = ?",
       {used, song}});
  ASSERT_EQ(number({"SELECT artwork_song_count FROM artworks WHERE artwork_filename = ?", {used}}),
            1);

  listed_cleaner handler({});
  const cleaner::handler_registration handler_registered(handler);
  clean();

  EXPECT_EQ(texts("SELECT artwork_filename FROM artworks"), (std::vector<std::string>{used}));
  EXPECT_FALSE(boost::filesystem::exists(unused));
  EXPECT_TRUE(boost::filesystem::exists(used));
  EXPECT_TRUE(boost::filesystem::exists(foreign)) << "only files of our artworks folder go";
}

TEST_F(CleanerTest, ChainAnswersForAnyHandlerAndStartWithoutOneGivesTheBlockerBack) {
  listed_cleaner first({"x"});
  listed_cleaner second({"y"});
  EXPECT_FALSE(first.check("y"));
  const cleaner::handler_registration first_registered(first);
  const cleaner::handler_registration second_registered(second);
  EXPECT_TRUE(second.check("x"));
  EXPECT_TRUE(second.check("y"));
  EXPECT_FALSE(second.check("z"));

  cleaner fresh;
  add_song(dir_.file("gone.mp3"));
  sync_blocker(sync_blocker::taking::always).leave_to_pass();
  fresh.start(didDefault);
  EXPECT_TRUE(fresh.is_idle());
  EXPECT_TRUE(synchronization_manager::instance().is_sync_allowed());
  fresh.stop();  // idle: returns at once
}

// A handler that goes while a clean-up asks it is taken out first: the
// clean-up ends between two songs and never calls it again, and the next
// clean-up runs without it.
TEST_F(CleanerTest, AHandlerRemovedDuringACleanUpIsNeverCalledAgain) {
  exec(
      {"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
       "INSERT INTO songs (song_filename, song_content_hash) SELECT ? || i || '.mp3', 7 FROM n",
       {dir_.file("song")}});
  listed_cleaner stays({});
  const cleaner::handler_registration stays_registered(stays);
  holding_cleaner leaves(20);
  {
    const cleaner::handler_registration leaves_registered(leaves);
    sync_blocker(sync_blocker::taking::always).leave_to_pass();
    cleaner::instance().start(didDefault);
    ASSERT_TRUE(testing::wait_until([&] { return leaves.held.load(); }, 10s));
  }
  EXPECT_TRUE(cleaner::instance().is_idle());
  EXPECT_EQ(leaves.calls, 20);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 2000);

  const int before = stays.calls;
  clean();
  EXPECT_EQ(leaves.calls, 20);
  EXPECT_EQ(stays.calls, before + 2000);
}

TEST(CleanerDeathTest, AHandlerDestroyedWhileRegisteredFailsAtOnce) {
  EXPECT_DEATH(
      {
        listed_cleaner handler({});
        cleaner::instance().add_handler(&handler);
      },
      "a cleaner handler is removed before it is destroyed");
}

// Songs an import has just found in place are not asked about by the next
// clean-up, which still cleans the others; the one after asks again.
TEST_F(CleanerTest, SongsNotedPresentAreSkippedOnce) {
  const std::int64_t a = add_song(dir_.file("a.mp3"));
  const std::int64_t b = add_song(dir_.file("b.mp3"));
  const std::int64_t c = add_song(dir_.file("c.mp3"));
  const std::int64_t d = add_song(dir_.file("d.mp3"));
  listed_cleaner handler({dir_.file("d.mp3")});
  const cleaner::handler_registration handler_registered(handler);
  cleaner::instance().note_present(didDefault, {c, a});
  cleaner::instance().note_present(didDefault + 1, {b});
  clean();
  EXPECT_EQ(handler.calls, 2);
  EXPECT_EQ(numbers("SELECT song_id FROM songs ORDER BY song_id"),
            (std::vector<std::int64_t>{a, b, c}))
      << d << " was not found and is gone";
  clean();
  EXPECT_EQ(handler.calls, 5);
}

TEST_F(CleanerTest, ShutdownEndsACleanUpOfManyFilesAtOnce) {
  exec(
      {"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
       "INSERT INTO songs (song_filename, song_content_hash) SELECT ? || i || '.mp3', 7 FROM n",
       {dir_.file("song")}});
  holding_cleaner handler(50);
  const cleaner::handler_registration handler_registered(handler);
  core_facade::instance();
  sync_blocker(sync_blocker::taking::always).leave_to_pass();
  cleaner::instance().start(didDefault);
  // A start while it runs only gives its pass's blocker back.
  sync_blocker(sync_blocker::taking::always).leave_to_pass();
  cleaner::instance().start(didDefault);
  ASSERT_TRUE(testing::wait_until([&] { return handler.held.load(); }, 10s));

  // The stop ends the clean-up between two songs: no file after the held
  // one is asked about, and nothing is deleted.
  core_facade::instance().shutdown();
  EXPECT_TRUE(cleaner::instance().is_idle());
  EXPECT_EQ(handler.calls, 50);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs"), 20000);

  // A second shutdown stops nothing again. One that did would wait for
  // what the first one ended (a worker's join, a held handler's wait, a
  // transfer's time-out): seconds, not the scheduling delays of a loaded
  // machine.
  const auto again = std::chrono::steady_clock::now();
  core_facade::instance().shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - again, 10s);

  // A new start after the stop runs a whole clean-up again.
  cleaner::instance().start(didDefault);
  cleaner::instance().stop();
  EXPECT_TRUE(cleaner::instance().is_idle());
}

}  // namespace
}  // namespace core2
