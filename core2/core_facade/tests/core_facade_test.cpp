/*
 * Drives the process-wide core_facade through its life: being made, start(), the image check, a
 * restored connection and shutdown(). Making the facade already does work (it writes boolean
 * settings, clears orphaned cover files and wires listeners), so a test plants its rows, files and
 * settings before the call to instance() that is to act on them. Results are read back from the
 * library with SQL, from the other singletons, or through post observers on the command queue and
 * the communication manager. Those singletons outlive a test body, so an observer that captures
 * locals by reference has to be cleared before the locals go.
 */
#include "core_facade/core_facade.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>

#include <boost/filesystem/operations.hpp>

#include "account/login_request.h"
#include "artworks/artwork_manager.h"
#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "core_facade/cleaner.h"
#include "importer/importer_manager.h"
#include "importer/recalculate_hash_command.h"
#include "moods/mood_manager.h"
#include "music_library/collections_manager.h"
#include "music_player/play_queue.h"
#include "p2p/p2p_error_command.h"
#include "p2p/p2p_manager.h"
#include "p2p_testing.h"
#include "rendezvous_server.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/content_hasher.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

namespace keys = settings_keys;

// The eight settings that making the facade brings to exactly "true" or "false". The first two
// tests loop over this list, so a key left out of it goes unchecked there.
const char* const kBooleans[] = {keys::is_trusted,
                                 keys::is_logged_account,
                                 keys::is_lastfm_scrobbling_enabled,
                                 keys::is_equalizer_enabled,
                                 keys::is_lastfm_sharing_enabled,
                                 keys::is_twitter_sharing_enabled,
                                 keys::is_facebook_sharing_enabled,
                                 keys::is_foursquare_sharing_enabled};

class CoreFacadeTest : public testing::started_library {
 protected:
  // Writes the row with SQL, past settings_store, so that a test can plant text that is not a
  // proper boolean, such as "yes". A later call for the same key takes the place of the earlier
  // one.
  void store(const std::string& key, const std::string& value) {
    exec({"INSERT OR REPLACE INTO kv_store (kv_key, kv_value) VALUES (?, ?)", {key, value}});
  }
};

TEST_F(CoreFacadeTest, FirstStartWritesTheBooleansAndThePlaylistNames) {
  // Three of the eight keys get a row here and five get none. Only the exact text "true" survives:
  // "TRUE", "yes" and a missing row all end as "false".
  store(keys::is_equalizer_enabled, "true");
  store(keys::is_twitter_sharing_enabled, "TRUE");
  store(keys::is_facebook_sharing_enabled, "yes");
  core_facade::instance();

  for (const char* key : kBooleans) {
    // The std::string makes == compare the text; two plain char pointers would compare addresses.
    const std::string expected = std::string(key) == keys::is_equalizer_enabled ? "true" : "false";
    EXPECT_EQ(stored(key), expected) << key;
  }
  settings_store& settings = settings_store::instance();
  EXPECT_EQ(settings.get_string(keys::recently_added_playlist_name), "Recently Added");
  EXPECT_EQ(settings.get_string(keys::recently_hot_playlist_name), "Hot");
  EXPECT_EQ(settings.get_string(keys::play_queue_playlist_name), "Play Queue");
  // The three names above are answered by settings_store, yet no row holds them: they must not be
  // written to the library.
  EXPECT_EQ(number("SELECT COUNT(*) FROM kv_store WHERE kv_key LIKE '%playlist_name'"), 0);

  const std::int64_t queue = play_queue::instance().playlist_id();
  ASSERT_GT(queue, 0);
  EXPECT_EQ(texts({"SELECT playlist_name FROM playlists WHERE playlist_id = ?", {queue}}),
            (std::vector<std::string>{"Play Queue"}));
  // The queue's flags also keep it out of sync: 2 & 6 is 2, not 0, so playlist_names() in
  // device_processes.h, which asks for (playlist_flags & 6) = 0, passes it over.
  EXPECT_EQ(number({"SELECT playlist_flags FROM playlists WHERE playlist_id = ?", {queue}}), 2)
      << "local, visible, editable";
  core_facade::instance().shutdown();
}

// A start whose eight rows already hold "true" or "false" writes none of
// them again (each write was a commit and a sync of the library); a row
// with any other text is still replaced by "false".
TEST_F(CoreFacadeTest, StartWritesOnlyTheBooleansThatNeedIt) {
  for (const char* key : kBooleans)
    store(key, std::string(key) == keys::is_equalizer_enabled ? "true" : "false");
  // Replaces the "false" that the loop has just stored, which leaves one row of the eight in need
  // of a write.
  store(keys::is_twitter_sharing_enabled, "yes");
  // The table and its triggers come after the test's own stores, so that only the facade's writes
  // are logged. Both INSERT and UPDATE are watched, so the test does not depend on which statement
  // the facade uses.
  exec("CREATE TABLE test_writes (w_key TEXT)");
  exec(
      "CREATE TRIGGER test_kv_insert AFTER INSERT ON kv_store BEGIN INSERT INTO test_writes "
      "VALUES (new.kv_key); END");
  exec(
      "CREATE TRIGGER test_kv_update AFTER UPDATE ON kv_store BEGIN INSERT INTO test_writes "
      "VALUES (new.kv_key); END");
  core_facade::instance();

  // The log is compared as a list, not a set: a second write of the same key, or a write of any
  // other key in kv_store, fails the test too.
  EXPECT_EQ(texts("SELECT w_key FROM test_writes"),
            (std::vector<std::string>{keys::is_twitter_sharing_enabled}));
  for (const char* key : kBooleans) {
    const std::string expected = std::string(key) == keys::is_equalizer_enabled ? "true" : "false";
    EXPECT_EQ(stored(key), expected) << key;
  }
  core_facade::instance().shutdown();
}

// Counts an owned checker's deletions.
class counted_checker : public check_artwork {
 public:
  // Keeps a reference to the counter, so the counter has to outlive the checker. The tests declare
  // the counter first for that reason.
  counted_checker(int& deleted, bool answer) : _deleted(deleted), _answer(answer) {}
  ~counted_checker() override { ++_deleted; }
  bool is_valid(const std::string&) override { return _answer; }

 private:
  int& _deleted;
  bool _answer;
};

// Follows one counter through the ownership rule: the second argument of set_image_checker says
// whether the facade deletes the checker. The count goes 0, then 1 when the first owned checker is
// replaced, stays 1 when the borrowed one is replaced, and reaches 2 when shutdown drops the last
// owned one.
TEST_F(CoreFacadeTest, ImageCheckerAndShutdown) {
  core_facade& core = core_facade::instance();
  EXPECT_TRUE(core.is_valid_artwork("/x.jpg")) << "no checker";
  int deleted = 0;
  core.set_image_checker(new counted_checker(deleted, false), true);
  // Passes true for ownership as well, so a null that was taken as a replacement would delete the
  // first checker. The false answer on the next line can only come from that checker, since having
  // none answers true.
  core.set_image_checker(nullptr, true);
  EXPECT_FALSE(core.is_valid_artwork("/x.jpg")) << "a null checker changes nothing";
  counted_checker kept(deleted, true);
  core.set_image_checker(&kept, false);
  EXPECT_EQ(deleted, 1) << "the owned one is deleted when replaced";
  EXPECT_TRUE(core.is_valid_artwork("/x.jpg"));
  core.set_image_checker(new counted_checker(deleted, false), true);
  EXPECT_EQ(deleted, 1) << "one not owned is not";

  core.set_logged_in(true);
  core.shutdown();
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(core.is_logged_in());
  // True again because shutdown left no checker; the one just deleted would have answered false.
  EXPECT_TRUE(core.is_valid_artwork("/x.jpg"));
  // A second shutdown must find nothing left to delete or stop.
  core.shutdown();
}

// Holds its check until released; counts its deletion.
class held_checker : public check_artwork {
 public:
  // The counter is atomic because the deletion may happen on the thread that ran the check while
  // the test's thread reads the count.
  explicit held_checker(std::atomic<int>& deleted) : _deleted(deleted) {}
  ~held_checker() override { ++_deleted; }
  bool is_valid(const std::string&) override {
    // Set before the wait, so that whoever sees it knows the check is under way and not merely
    // about to be called.
    entered = true;
    testing::wait_until([this] { return released.load(); });
    return true;
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};

 private:
  std::atomic<int>& _deleted;
};

// A slow check (an image decoded from a slow disk) keeps neither the
// facade's other callers waiting nor its checker from being replaced; the
// replaced checker lives until its check returns.
TEST_F(CoreFacadeTest, ACheckRunsWithoutTheFacadeLock) {
  // Three threads take part: one is held inside the check, one replaces the checker, and this one
  // watches both and releases the check.
  core_facade& core = core_facade::instance();
  std::atomic<int> deleted{0};
  auto* slow = new held_checker(deleted);
  core.set_image_checker(slow, true);
  std::thread check([&] { EXPECT_TRUE(core.is_valid_artwork("/x.jpg")); });
  ASSERT_TRUE(testing::wait_until([&] { return slow->entered.load(); }));

  int kept_deleted = 0;
  // Answers false where the slow checker answers true, so the last check below shows which of the
  // two is in force.
  counted_checker kept(kept_deleted, false);
  std::atomic<bool> replaced{false};
  // The replacement runs on a thread of its own, so that if it blocks behind the check, the test
  // reports it after five seconds and goes on to release the check, instead of hanging here.
  std::thread replace([&] {
    core.set_image_checker(&kept, false);
    replaced = true;
  });
  EXPECT_TRUE(testing::wait_until([&] { return replaced.load(); }, std::chrono::seconds(5)))
      << "replacing the checker waited for a running check";
  // Has to be read before the release below; afterwards the deletion is expected.
  EXPECT_EQ(deleted.load(), 0) << "deleted while its check ran";
  // The last use of slow: once released, its check may return and the checker be deleted at any
  // moment.
  slow->released = true;
  check.join();
  replace.join();
  // Both threads are joined by now, so neither the check nor the facade still holds the old
  // checker and the count is final.
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_FALSE(core.is_valid_artwork("/x.jpg"));
  // Comes before kept leaves its scope, so the facade does not go on holding a pointer to a dead
  // local. The count after it shows that a borrowed checker is not deleted by shutdown either.
  core.shutdown();
  EXPECT_EQ(kept_deleted, 0);
}

// Writes what became of it.
class probe_command : public sequential_command {
 public:
  // The text tells the two ends apart: a command that was run and then deleted leaves "ran
  // deleted", one that was dropped unrun leaves "deleted".
  probe_command(std::string& fate) : sequential_command(didDefault, 0), _fate(fate) {}
  ~probe_command() override { _fate += "deleted"; }
  void execute() override { _fate += "ran "; }

 private:
  std::string& _fate;
};

TEST_F(CoreFacadeTest, ShutdownStopsTheServices) {
  core_facade& core = core_facade::instance();
  core.shutdown();

  std::string fate;
  // The text is read straight after this call with no wait, so a stopped queue has to delete the
  // refused command before add_sequential returns.
  async_queue::instance().add_sequential(new probe_command(fate));
  EXPECT_EQ(fate, "deleted") << "the queue was stopped";

  int seen = 0;
  communication_manager::instance().set_post_observer([&](const comm_request&) { ++seen; });
  communication_manager::instance().post(
      new login_request(login_request::handler(), login_request::handler()));
  EXPECT_EQ(seen, 0) << "the communication manager was stopped";

  synchronization_manager::instance().start_timer(2, 0);
  EXPECT_EQ(synchronization_manager::instance().timer_flags(), 0) << "the sync timer was stopped";
  // The observer holds a reference to seen, which ends with this test while the manager lives on.
  communication_manager::instance().set_post_observer({});
}

// The start over (user id, is_trusted, is_logged_account).
struct start_case {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // Whether a user id is stored at all; when false, no row is written for it.
  bool user_id;
  bool trusted;
  bool account;
  // Expected: a trusted start (else a device login).
  bool trusted_start;
};

class CoreFacadeStartTest : public CoreFacadeTest,
                            public ::testing::WithParamInterface<start_case> {};

// Calls start(true) twice over one stored state and checks what was posted and which settings
// changed. A trusted start needs both a user id and is_trusted; the account flag alone changes
// nothing.
TEST_P(CoreFacadeStartTest, PostsWhatTheStateAsks) {
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  const start_case& c = GetParam();
  if (c.user_id) store(keys::user_id, "U-17");
  store(keys::is_trusted, c.trusted ? "true" : "false");
  store(keys::is_logged_account, c.account ? "true" : "false");
  // Made before the observers are set, so what making the facade posts is not counted as the work
  // of start().
  core_facade& core = core_facade::instance();

  // Guards the counters below, since the observers can be called from other threads.
  std::mutex lock;
  int hash_commands = 0;
  std::vector<bool> logins;  // requestTrustedStatus of each login request
  // Other commands may pass through the queue too; only the hash command is counted, so they do
  // not disturb the expected number.
  async_queue::instance().set_post_observer([&](const command& cmd) {
    std::lock_guard<std::mutex> guard(lock);
    if (dynamic_cast<const recalculate_hash_command*>(&cmd)) ++hash_commands;
  });
  communication_manager::instance().set_post_observer([&](const comm_request& r) {
    std::lock_guard<std::mutex> guard(lock);
    if (auto* login = dynamic_cast<const login_request*>(&r))
      logins.push_back(login->request_trusted_status());
  });

  core.start(true);
  core.start(true);  // a second start after a trusted one does nothing

  std::unique_lock<std::mutex> guard(lock);
  synchronization_manager& sync = synchronization_manager::instance();
  settings_store& settings = settings_store::instance();
  if (c.trusted_start) {
    EXPECT_TRUE(core.is_logged_in());
    EXPECT_EQ(hash_commands, 1);
    EXPECT_TRUE(logins.empty());
    EXPECT_EQ(stored(keys::is_trusted), "true");
  } else {
    EXPECT_FALSE(core.is_logged_in());
    EXPECT_EQ(hash_commands, 0);
    // Two entries, one for each start: an untrusted start does not use up the call, so the second
    // one posts its login again.
    EXPECT_EQ(logins, (std::vector<bool>{true, true}));
    EXPECT_EQ(stored(keys::is_trusted), "false");
  }
  // True for the TrustedAccount row only. AccountNotTrusted has account set but trusted_start
  // false, so it must show no sync, no timer flags and no sharing.
  const bool account_started = c.trusted_start && c.account;
  EXPECT_EQ(sync.is_sync_enabled(), account_started);
  EXPECT_EQ(sync.timer_flags(), account_started ? 3 : 0);
  if (account_started) {
    EXPECT_EQ(sync.timer_delay(), 2);
  }
  // These four follow the account, while the Foursquare setting checked after them stays false in
  // every row.
  for (const char* key : {keys::is_lastfm_scrobbling_enabled, keys::is_lastfm_sharing_enabled,
                          keys::is_twitter_sharing_enabled, keys::is_facebook_sharing_enabled})
    EXPECT_EQ(settings.get_bool(key), account_started) << key;
  EXPECT_FALSE(settings.get_bool(keys::is_foursquare_sharing_enabled));

  // The peers' poll thread may be posting through an observer that waits
  // for this lock: shutting down with it held would wait for that thread
  // for ever.
  guard.unlock();
  // The observers refer to locals of this test, so they are taken off before shutdown and before
  // those locals end.
  async_queue::instance().set_post_observer({});
  communication_manager::instance().set_post_observer({});
  core.shutdown();
}

// Six of the eight combinations of user id, trust and account. The two left out have an account
// but no user id, once with trust and once without.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreFacadeStartTest,
    ::testing::Values(start_case{"FirstStart", false, false, false, false},
                      start_case{"UserNotTrusted", true, false, false, false},
                      start_case{"TrustedNoUser", false, true, false, false},
                      start_case{"Trusted", true, true, false, true},
                      start_case{"TrustedAccount", true, true, true, true},
                      start_case{"AccountNotTrusted", true, false, true, false}),
    [](const ::testing::TestParamInfo<start_case>& info) { return info.param.name; });

// With false as the argument the stored trust is not asked for: making the facade writes
// is_trusted as "false", the start logs in all the same, and the row stays "false".
TEST_F(CoreFacadeTest, StartWithoutTrustRequestNeedsOnlyAUserId) {
  store(keys::user_id, "U-17");
  core_facade& core = core_facade::instance();
  core.start(false);
  EXPECT_TRUE(core.is_logged_in());
  EXPECT_EQ(stored(keys::is_trusted), "false");
  core.shutdown();
}

// A crash leaves cover files that no row names and temporary files: the
// start removes them and keeps what rows name (covers and recognised
// songs alike) and every file whose name is not of a cover form.
TEST_F(CoreFacadeTest, StartRemovesCoverFilesNoRowNames) {
  const std::string folder = dir_.file("artworks");
  boost::filesystem::create_directories(folder);
  // Set before the facade is made, because that is when the folder is cleaned; this test never
  // calls start().
  settings_store::instance().set_string(keys::artworks_path, folder, false);
  const std::string named = "0123456789abcdef0123456789abcdef.jpg";
  const std::string recognized = "fedcba9876543210fedcba9876543210.png";
  // The last two names have no row and stay because of their form. "Cover Art.jpg" shows that a
  // picture's extension alone does not mark a file as a cover.
  const std::set<std::string> kept = {named, recognized, "notes.txt", "Cover Art.jpg"};
  // One name for each form that may be removed: 32 hex digits, the "e_" form, a plain decimal
  // number, and a temporary file.
  const std::set<std::string> orphans = {"00112233445566778899aabbccddeeff.png",
                                         "e_0000feed0000beef00001000.jpg", "3735928559.jpg",
                                         ".artwork-0123abcd.tmp"};
  for (const std::set<std::string>* names : {&kept, &orphans})
    for (const std::string& name : *names) std::ofstream(folder + "/" + name) << "x";
  exec({"INSERT INTO artworks (artwork_filename) VALUES (?)", {folder + "/" + named}});
  exec({"INSERT INTO recognized_songs (rs_server_id, rs_artwork_file_name) VALUES ('r1', ?)",
        {folder + "/" + recognized}});
  // The folder is listed straight after this, so the cleaning has to be finished when instance()
  // returns.
  core_facade::instance();
  std::set<std::string> left;
  for (boost::filesystem::directory_iterator it(folder), end; it != end; ++it)
    left.insert(it->path().filename().string());
  // Comparing whole sets catches both mistakes, an orphan left behind and a file wrongly removed.
  EXPECT_EQ(left, kept);
  core_facade::instance().shutdown();
}

// After shutdown the services are gone: a start changes no setting,
// posts nothing and logs in nobody, whatever the stored state asks.
TEST_F(CoreFacadeTest, StartAfterShutdownIsRefused) {
  // Each pass would log in if the facade were still up: start(false) needs only the user id, and
  // start(true) finds the id, the trust and the account all stored. Only the shutdown can be what
  // holds them back. The second pass also shuts down a facade that is already down.
  for (const bool trusted : {false, true}) {
    store(keys::user_id, "U-17");
    store(keys::is_trusted, trusted ? "true" : "false");
    store(keys::is_logged_account, "true");
    core_facade& core = core_facade::instance();
    core.shutdown();
    int posts = 0;
    async_queue::instance().set_post_observer([&](const command&) { ++posts; });
    communication_manager::instance().set_post_observer([&](const comm_request&) { ++posts; });
    core.start(trusted);
    EXPECT_FALSE(core.is_logged_in());
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(stored(keys::is_trusted), trusted ? "true" : "false");
    // A trusted start with an account would have turned this on, as the TrustedAccount case shows.
    EXPECT_EQ(stored(keys::is_lastfm_sharing_enabled), "false");
    async_queue::instance().set_post_observer({});
    communication_manager::instance().set_post_observer({});
  }
}

// Making the facade hands each lower library the service above it that
// listens to it; a report of the peer-to-peer service reaches the sync
// views through its listener.
TEST_F(CoreFacadeTest, WiresEveryLowerLibraryToItsListener) {
  core_facade& core = core_facade::instance();
  synchronization_manager& sync = synchronization_manager::instance();
  artwork_manager& artworks = artwork_manager::instance();
  EXPECT_TRUE(core_facade::listeners_wired());
  // The slots hold pointers to the listener base, so the expected object is cast to that same base
  // before the comparison, here and below.
  EXPECT_EQ(p2p_manager::instance().listener().get("p2p"), static_cast<p2p_listener*>(&sync));
  EXPECT_TRUE(collections_manager::instance().has_listeners());
  EXPECT_EQ(importer_manager::instance().listener().get("import"),
            static_cast<import_listener*>(&cleaner::instance()));
  EXPECT_TRUE(artworks.has_validator());
  EXPECT_EQ(web_service_listener::slot().get("web service"),
            static_cast<web_service_listener*>(&core));
  EXPECT_EQ(account_listener::slot().get("account"), static_cast<account_listener*>(&core));
  EXPECT_EQ(upload_listener::slot().get("upload"),
            static_cast<upload_listener*>(&cleaner::instance()));
  EXPECT_EQ(mood_demand_listener::slot().get("moods"),
            static_cast<mood_demand_listener*>(&mood_manager::instance()));
  EXPECT_EQ(artwork_demand_listener::slot().get("artwork demand"),
            static_cast<artwork_demand_listener*>(&artworks));
  ASSERT_NE(content_hasher::slot().get("content hash"), nullptr);

  std::vector<int> codes;
  // Declared after codes and so destroyed before it: the connection ends while the vector that the
  // handler writes to still exists.
  boost::signals2::scoped_connection heard =
      sync.connect_p2p_notification([&](int code) { codes.push_back(code); });
  // Run directly on this thread and not through the queue, so the code can be checked on the next
  // line without a wait.
  p2p_error_command(-333).execute();
  EXPECT_EQ(codes, std::vector<int>{-333});
}

// The first reply after a lost connection starts peer-to-peer again, but
// only while an account is logged in.
TEST_F(CoreFacadeTest, TheConnectionBackStartsPeerToPeerOnlyForALoggedInAccount) {
  // The loopback limits come before anything that could start peer-to-peer, so that the test stays
  // on this machine.
  p2p_confine_to_loopback(1);
  const uint32_t loopback = inet_addr("127.0.0.1");
  p2p_set_local_addresses(&loopback, 1);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  testing::temp_dir transfers;
  settings_store& settings = settings_store::instance();
  settings.set_string(keys::p2p_server_name, "127.0.0.1", false);
  // The port is known only once the server runs, which is why the server is started before the
  // settings are written.
  settings.set_int(keys::p2p_server_port, server.port1(), false);
  settings.set_int(keys::p2p_port, 0, false);
  settings.set_string(keys::user_id, "device-a", false);
  settings.set_string(keys::p2p_path, transfers.path().string(), false);
  core_facade& core = core_facade::instance();
  p2p_manager& p2p = p2p_manager::instance();

  // The case without an account goes first: once the service runs, is_running() could no longer
  // show that a call had been refused.
  settings.set_bool(keys::is_logged_account, false, true);
  core.connection_restored();
  EXPECT_FALSE(p2p.is_running());

  settings.set_bool(keys::is_logged_account, true, true);
  core.connection_restored();
  EXPECT_TRUE(p2p.is_running());
  // Stops the service while the server and the transfer folder it was given still exist; both are
  // locals and go at the end of the test.
  p2p.shutdown();
}

// A start with any lower library left without its listener stops the
// process: that library would drop what it tells the services above it.
TEST_F(CoreFacadeTest, StartWithAListenerMissingStopsTheProcess) {
  // One entry for each of the ten links that the wiring test above checks, each undoing just its
  // own. The lambdas capture nothing, which is what lets them convert to plain function pointers.
  // A new link needs an entry here as well.
  const std::vector<std::pair<const char*, void (*)()>> take_back = {
      {"p2p", [] { p2p_manager::instance().set_listener(nullptr); }},
      {"library", [] { collections_manager::instance().clear_listeners(); }},
      {"import", [] { importer_manager::instance().set_listener(nullptr); }},
      {"artwork check", [] { artwork_manager::instance().set_validator(nullptr); }},
      {"web service", [] { web_service_listener::slot().set(nullptr); }},
      {"account", [] { account_listener::slot().set(nullptr); }},
      {"upload", [] { upload_listener::slot().set(nullptr); }},
      {"mood demand", [] { mood_demand_listener::slot().set(nullptr); }},
      {"artwork demand", [] { artwork_demand_listener::slot().set(nullptr); }},
      {"content hash", [] { content_hasher::slot().set(nullptr); }},
  };
  for (const auto& c : take_back) {
    // The statement runs in a child process, so the listener taken away there is still in place
    // here and each case lacks only its own. The facade is made first because making it sets the
    // listeners; taking one back earlier would be undone. The expected text is a regular
    // expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
          core_facade& core = core_facade::instance();
          c.second();
          core.start(true);
        },
        "Assertion failed: listeners_wired\\(\\)")
        << c.first;
  }
}

}  // namespace
}  // namespace core2
