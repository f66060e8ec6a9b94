// The online half of the core's start against the stand-in web service:
// the device login with its challenge, the trusted start's registration of
// a library imported from tagged files, and what an unknown device leads to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "account/device_login.h"
#include "account/login_request.h"
#include "async_queue/async_queue.h"
#include "core/testing/rpc_log.h"
#include "core/testing/sqlite_file.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "core_facade/core_facade.h"
#include "importer/directory_importer.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "importer/tests/tag_fixture.h"
#include "json_rpc/json_empty_request.h"
#include "json_rpc/relogin_backoff.h"
#include "social/lastfm_scrobble.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/upload_songs_request.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"
#include "utils/testing/wait_until.h"
#include "utils/testing/worker_gate.h"
#include "web_client/backoff_waiter.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
namespace keys = settings_keys;

std::set<std::string> keys_of(const picojson::object& o) {
  std::set<std::string> out;
  for (const auto& entry : o) out.insert(entry.first);
  return out;
}

std::string text_of(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : "";
}

double number_of(const picojson::object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<double>() ? it->second.get<double>() : -1e300;
}

class OnlineStartTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    fs::create_directories(dir_.path() / "artworks");
    testing::set_reader_settings((dir_.path() / "artworks").string());
    settings_store& s = settings_store::instance();
    s.set_string(keys::harmovanta_path, dir_.path().string(), false);
    s.set_string(keys::fuzzy_search_directory, (dir_.path() / "search").string(), false);
    s.set_string(keys::fuzzy_search_filename, "fuzzy.dat", false);
    s.set_string(keys::mood_map_file, dir_.file("moodmap"), false);
    s.set_string(keys::p2p_path, dir_.file("cache"), false);
  }
  void TearDown() override {
    async_queue::instance().set_post_observer({});
    communication_manager::instance().set_post_observer({});
    importer_manager::instance().shutdown();
    core_facade::instance().shutdown();
  }
  // A music folder of `songs` tagged files: ten songs an album, four albums
  // an artist.
  fs::path tagged_music(int songs) {
    const fs::path music = dir_.path() / "music";
    for (int i = 0; i < songs; ++i) {
      const fs::path album =
          music / ("Artist " + std::to_string(i / 40)) / ("Album " + std::to_string(i / 10));
      fs::create_directories(album);
      const std::string path = (album / ("Song " + std::to_string(i) + ".mp3")).string();
      fs::copy_file(testing::seed_path("mp3"), path);
      testing::generic_tags tags;
      tags.title = "Song " + std::to_string(i);
      tags.artist = "Artist " + std::to_string(i / 40);
      tags.album = "Album " + std::to_string(i / 10);
      tags.genre = "Rock";
      tags.track = 1 + i % 10;
      testing::write_generic_tags(path, tags);
    }
    return music;
  }
  // Imports the folder in batches of 100; `imported` gets the count of
  // songs the import queued once it ends.
  static void start_import(const fs::path& music, std::atomic<int>& imported) {
    importer_manager& importers = importer_manager::instance();
    importers.activate_importer(iidDirectory);
    importers.add_source(iidDirectory, std::unique_ptr<media_source>(
                                           new directories_tree_source({music.string()}, 100, {})));
    importers.start_importer(iidDirectory, import_progress_callback(),
                             [&imported](int queued, int) { imported = queued; });
  }

  // The device logins (which name no device) the service received.
  int device_logins() {
    int n = 0;
    for (const testing::rpc_call& call : testing::rpc_calls(*server_, "login"))
      if (call.params.count("userId") == 0) ++n;
    return n;
  }

  std::unique_ptr<stand_in::web_service> server_;
};

TEST_F(OnlineStartTest, FreshDataFolderLogsInTheDeviceAndIsTrusted) {
  server_ = testing::start_stand_in(testing::service_settings::url);
  ASSERT_TRUE(server_);
  core_facade& core = core_facade::instance();
  core.start(true);
  ASSERT_TRUE(testing::wait_until([&] { return stored(keys::is_trusted) == "true"; }));

  const std::vector<testing::rpc_call> calls = testing::rpc_calls(*server_, "login");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, 1);
  EXPECT_EQ(
      keys_of(calls[0].params),
      (std::set<std::string>{"APIVersion", "product", "productVersion", "requestTrustedStatus"}));
  EXPECT_EQ(number_of(calls[0].params, "requestTrustedStatus"), 1);
  EXPECT_EQ(calls[1].id, 2);
  const std::string challenge = settings_store::instance().get_string(keys::challenge);
  ASSERT_FALSE(challenge.empty());
  EXPECT_EQ(number_of(calls[1].params, "response"), web_service_hash(challenge));
  EXPECT_EQ(number_of(calls[1].params, "debug"), 1);

  const std::string user = stored(keys::user_id);
  EXPECT_EQ(text_of(calls[1].params, "userId"), user);
  EXPECT_EQ(user.size(), 32u);
  EXPECT_EQ(stored(keys::store_id), user);
  EXPECT_EQ(stored(keys::challenge), "<no row>") << "the challenge is kept in memory only";
  EXPECT_TRUE(core.is_logged_in());
}

TEST_F(OnlineStartTest, AnswerOtherThanTrustedChangesNothing) {
  core_facade::instance();
  settings_store::instance().set_bool(keys::is_trusted, false, true);
  std::atomic<int> posts{0};
  async_queue::instance().set_post_observer([&](const command&) { ++posts; });
  communication_manager::instance().set_post_observer([&](const comm_request&) { ++posts; });
  for (const char* status : {"not trusted", "", "Trusted"}) {
    login_challenge_response answer;
    picojson::value reply;
    picojson::parse(reply, std::string(R"({"id":2,"result":{"status":")") + status + "\"}}");
    answer.from_json(reply.get<picojson::object>());
    bool keep = true;
    on_login_challenge(&answer, nullptr, keep);
  }
  EXPECT_EQ(stored(keys::is_trusted), "false");
  EXPECT_EQ(posts, 0);
}

// Two login replies in a row: the first answer's thread object must not be
// replaced while it still holds its thread.
TEST_F(OnlineStartTest, SecondLoginReplyAnswersItsOwnChallenge) {
  core_facade::instance();
  std::mutex lock;
  std::vector<int> answers;
  communication_manager::instance().set_post_observer([&](const comm_request& r) {
    if (auto* answer = dynamic_cast<const login_challenge_request*>(&r)) {
      std::lock_guard<std::mutex> guard(lock);
      answers.push_back(answer->response());
    }
  });
  for (const char* challenge : {"first-challenge", "second-challenge"}) {
    login_response reply;
    picojson::value v;
    picojson::parse(
        v, std::string(R"({"id":1,"result":{"userId":"u-1","challenge":")") + challenge + "\"}}");
    reply.from_json(v.get<picojson::object>());
    bool keep = true;
    on_login(&reply, nullptr, keep);
    ASSERT_TRUE(testing::wait_until([&] {
      std::lock_guard<std::mutex> guard(lock);
      return answers.size() == (challenge[0] == 'f' ? 1u : 2u);
    }));
  }
  stop_login_challenge();
  EXPECT_EQ(answers, (std::vector<int>{web_service_hash("first-challenge"),
                                       web_service_hash("second-challenge")}));
}

// A trusted device the service does not know (any more): the library's
// registration meets 1001, the account data are forgotten and the device
// logs in anew at once, without waiting for the next start; its trusted
// answer registers the library under the new id.
TEST_F(OnlineStartTest, UnknownDeviceLogsInAnewAtOnce) {
  server_ = testing::start_stand_in(testing::service_settings::url);
  ASSERT_TRUE(server_);
  settings_store& settings = settings_store::instance();
  settings.set_string(keys::user_id, "forgotten-device", true);
  settings.set_bool(keys::is_trusted, true, true);
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  core_facade& core = core_facade::instance();
  core.start(true);
  ASSERT_TRUE(testing::wait_until([&] {
    const std::string id = stored(keys::user_id);
    return id != "forgotten-device" && id != "<no row>" && stored(keys::is_trusted) == "true";
  }));
  const std::vector<testing::rpc_call> logins = testing::rpc_calls(*server_, "login");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].id, 1);
  EXPECT_EQ(logins[0].params.count("userId"), 0u);
  EXPECT_EQ(logins[1].id, 2);
  const std::string renewed = stored(keys::user_id);
  ASSERT_TRUE(testing::wait_until([&] {
    for (const testing::rpc_call& call : testing::rpc_calls(*server_, "upload_songs"))
      if (call.params.count("userId") != 0 && call.params.at("userId").to_str() == renewed)
        return true;
    return false;
  }));
}

// Holds every wait of the re-login back-off until the test lets it go,
// and keeps how long each was to be.
class held_waiter : public backoff_waiter {
 public:
  void wait(std::chrono::milliseconds delay) override {
    std::unique_lock<std::mutex> guard(_lock);
    _delays.push_back(delay);
    const size_t mine = _delays.size();
    _changed.wait(guard, [&] { return _interrupted || _released >= mine; });
  }
  void interrupt() override {
    std::lock_guard<std::mutex> guard(_lock);
    _interrupted = true;
    _changed.notify_all();
  }
  // Ends the wait under way (or the next one).
  void release() {
    std::lock_guard<std::mutex> guard(_lock);
    ++_released;
    _changed.notify_all();
  }
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard<std::mutex> guard(_lock);
    return _delays;
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  std::vector<std::chrono::milliseconds> _delays;
  size_t _released = 0;
  bool _interrupted = false;
};

// A service that answers "unknown device" (1001) to every call of a device,
// its challenge answer included, or to every call but the trust exchange,
// as long as it fails: the trusted device it forgot gets one new device,
// which then asks again under its id after waits of 10 s, 20 s, 40 s ...
// up to 10 minutes, a few calls each; once the service answers, that
// device registers the library.
class StormOf1001 : public OnlineStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StormOf1001, GetsOneNewDeviceAndGrowingWaits) {
  const bool challenge_fails = GetParam();
  server_ = testing::start_stand_in(testing::service_settings::url);
  ASSERT_TRUE(server_);
  auto* waiter = new held_waiter;
  relogin_backoff::instance().set_waiter(std::unique_ptr<backoff_waiter>(waiter));
  settings_store& settings = settings_store::instance();
  settings.set_string(keys::user_id, "user-1", true);
  settings.set_bool(keys::is_trusted, true, true);
  for (const char* title : {"A", "B", "C"})
    exec({"INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES (?, ?, 5)",
          {"/" + std::string(title) + ".mp3", title}});
  const char* const kDeviceCalls[] = {
      "upload_songs", "upload_playlists", "upload_listens",       "get_mood_map",
      "get_artwork",  "remove_songs",     "account_get_features", "get_account_online_peers"};
  if (challenge_fails) {
    server_->fail({"*", 1001, "unknown device", 0});
  } else {
    for (const char* method : kDeviceCalls) server_->fail({method, 1001, "unknown device", 0});
  }
  auto devices = [&] { return server_->state().count("devices"); };

  core_facade::instance().start(true);
  // The forgotten device logs in anew at once; the new device meets 1001
  // too, and waits.
  ASSERT_TRUE(testing::wait_until([&] { return !waiter->delays().empty() || devices() > 2; }));
  ASSERT_EQ(devices(), 2) << "one new device";
  ASSERT_EQ(device_logins(), 1);
  const std::string renewed = stored(keys::user_id);
  ASSERT_NE(renewed, "user-1");
  EXPECT_TRUE(relogin_backoff::instance().in_storm());

  using std::chrono::milliseconds;
  const std::vector<milliseconds> kWaits = {
      milliseconds(10000),  milliseconds(20000),  milliseconds(40000),  milliseconds(80000),
      milliseconds(160000), milliseconds(320000), milliseconds(600000), milliseconds(600000)};
  for (size_t round = 1; round < kWaits.size(); ++round) {
    SCOPED_TRACE(round);
    const size_t calls_before = testing::rpc_calls(*server_).size();
    waiter->release();
    ASSERT_TRUE(testing::wait_until([&] { return waiter->delays().size() > round; }));
    const size_t calls = testing::rpc_calls(*server_).size() - calls_before;
    EXPECT_GE(calls, 1u) << "the device asked again";
    EXPECT_LE(calls, 4u) << "a round is a few calls";
  }
  EXPECT_EQ(waiter->delays(), kWaits);
  EXPECT_EQ(devices(), 2);
  EXPECT_EQ(device_logins(), 1);
  EXPECT_EQ(stored(keys::user_id), renewed);

  // The service answers again: the device of the storm registers the
  // library under its id.
  server_->clear_failures();
  waiter->release();
  ASSERT_TRUE(testing::wait_until([&] {
    return number("SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL") == 3 &&
           !relogin_backoff::instance().in_storm();
  }));
  EXPECT_EQ(stored(keys::is_trusted), "true");
  EXPECT_EQ(stored(keys::user_id), renewed);
  EXPECT_EQ(devices(), 2);
  EXPECT_EQ(device_logins(), 1);
  EXPECT_EQ(server_->state().count("uploads"), 3);
}

INSTANTIATE_TEST_SUITE_P(OnlineStartTest, StormOf1001, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ChallengeAnswersToo" : "AllButTheTrustExchange";
                         });

// The service answers 1001 to the device login itself, the one that
// follows a forgotten device's 1001 included: the login is tried again
// after each wait of the back-off (10 s, then 20 s), as any failed step,
// and once the service answers, the new device is trusted and registers
// the library.
TEST_F(OnlineStartTest, ADeviceLoginAnswered1001IsTriedAgainAfterEachWait) {
  server_ = testing::start_stand_in(testing::service_settings::url);
  ASSERT_TRUE(server_);
  auto* waiter = new held_waiter;
  relogin_backoff::instance().set_waiter(std::unique_ptr<backoff_waiter>(waiter));
  settings_store& settings = settings_store::instance();
  settings.set_string(keys::user_id, "forgotten-device", true);
  settings.set_bool(keys::is_trusted, true, true);
  exec(
      "INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/a.mp3', 'A', 5)");
  ASSERT_TRUE(server_->fail({"login", 1001, "unknown device", 0}));

  core_facade::instance().start(true);
  // The forgotten device logs in anew at once; that login meets 1001 and
  // waits.
  ASSERT_TRUE(testing::wait_until([&] { return waiter->delays().size() == 1; }))
      << "the failed login is never tried again; logins: " << device_logins();
  EXPECT_EQ(device_logins(), 1);
  waiter->release();
  ASSERT_TRUE(testing::wait_until([&] { return waiter->delays().size() == 2; }));
  EXPECT_EQ(device_logins(), 2);
  using std::chrono::milliseconds;
  EXPECT_EQ(waiter->delays(),
            (std::vector<milliseconds>{milliseconds(10000), milliseconds(20000)}));

  // The service answers again: the next login makes a trusted device that
  // registers the library.
  server_->clear_failures();
  waiter->release();
  ASSERT_TRUE(testing::wait_until([&] {
    return stored(keys::is_trusted) == "true" &&
           number("SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL") == 1;
  }));
  EXPECT_EQ(device_logins(), 3);
  EXPECT_EQ(stored(keys::user_id).size(), 32u);
  EXPECT_EQ(waiter->delays().size(), 2u);
}

// What the library registration did, as the posts and the status show it.
struct registration_watch {
  std::mutex lock;
  std::vector<std::string> posts;        // "upload_songs <n>", "closing <value>"
  std::vector<bool> uploading;           // bit 16 at each status change
  std::map<std::string, int> announced;  // by localId: the posts that name it

  void watch() {
    communication_manager::instance().set_post_observer([this](const comm_request& r) {
      std::lock_guard<std::mutex> guard(lock);
      if (auto* songs = dynamic_cast<const upload_songs_request*>(&r)) {
        posts.push_back("upload_songs " + std::to_string(songs->songs().size()));
        for (const upload_song_json_t& song : songs->songs()) ++announced[song.localId];
      } else if (auto* closing = dynamic_cast<const json_empty_request*>(&r))
        posts.push_back("closing " + std::to_string(closing->value()));
    });
    core_status::connect([this](int mask) {
      std::lock_guard<std::mutex> guard(lock);
      const bool on = (mask & core_status::uploading) != 0;
      if (uploading.empty() || uploading.back() != on) uploading.push_back(on);
    });
  }
  std::vector<std::string> seen_posts() {
    std::lock_guard<std::mutex> guard(lock);
    return posts;
  }
  std::vector<bool> seen_uploading() {
    std::lock_guard<std::mutex> guard(lock);
    return uploading;
  }
  // The songs named by more than one post.
  int announced_twice() {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const auto& entry : announced) n += entry.second > 1 ? 1 : 0;
    return n;
  }
};

// The song playing at the last quit went into the scrobble queue's
// archive: the trusted start of the next run sends it, though no song is
// played in this run, and the service's confirmation empties the queue.
TEST_F(OnlineStartTest, TheTrustedStartSendsWhatTheLastRunArchivedToScrobble) {
  server_ = testing::start_stand_in(testing::service_settings::url_and_user);
  ASSERT_TRUE(server_);
  settings_store& s = settings_store::instance();
  s.set_string(keys::social_server_url, server_->url("/social/service.php"), false);
  {
    // The last run, which quit before it could share: its queue archives.
    s.set_bool(keys::is_lastfm_sharing_enabled, false, true);
    lastfm_scrobble last_run;
    lastfm_scrobble_type record;
    record.artist = "Artist";
    record.title = "Played at quit";
    record.start_time = 1700000000;
    record.length = 200000;
    last_run.add_scrobble(record);
  }
  ASSERT_EQ(lastfm_scrobble::instance().queued().size(), 1u);
  s.set_bool(keys::is_lastfm_sharing_enabled, true, true);
  s.set_bool(keys::is_trusted, true, true);
  core_facade::instance().start(true);
  auto scrobbles = [&] {
    int n = 0;
    for (const stand_in::request_record& r : server_->requests())
      if (r.path == "/social/service.php" && r.body.find("Played at quit") != std::string::npos)
        ++n;
    return n;
  };
  EXPECT_TRUE(testing::wait_until([&] { return scrobbles() > 0; }));
  EXPECT_TRUE(testing::wait_until([] { return lastfm_scrobble::instance().queued().empty(); }));
  EXPECT_EQ(scrobbles(), 1);
}

TEST_F(OnlineStartTest, TrustedStartRegistersAnImportedLibraryInBatches) {
  server_ = testing::start_stand_in(testing::service_settings::url_and_user);
  ASSERT_TRUE(server_);
  constexpr int kSongs = 250;
  const fs::path music = tagged_music(kSongs);

  // The import runs before the core starts: the device is not logged in
  // yet, so the import itself announces nothing.
  core_facade& core = core_facade::instance();
  std::atomic<int> imported{-1};
  importer_manager& importers = importer_manager::instance();
  start_import(music, imported);
  synchronization_manager& sync = synchronization_manager::instance();
  ASSERT_TRUE(testing::wait_until(
      [&] { return imported == kSongs && !importers.is_importing() && sync.is_sync_allowed(); }));
  ASSERT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_server_id ISNULL"), kSongs);
  ASSERT_TRUE(testing::rpc_calls(*server_, "upload_songs").empty());

  settings_store::instance().set_bool(keys::is_trusted, true, true);
  registration_watch watch;
  watch.watch();
  core.start(true);

  auto all_registered = [&] {
    return number(
               "SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL AND "
               "song_upload_id NOTNULL") == kSongs;
  };
  auto pass_closed = [&] {
    const std::vector<bool> u = watch.seen_uploading();
    return u.size() >= 2 && !u.back() && sync.is_sync_allowed();
  };
  const std::vector<std::string> server_ids =
      texts("SELECT song_server_id FROM songs ORDER BY song_id");
  auto asked_ids = [](const testing::rpc_call& call) {
    std::set<std::string> asked;
    auto songs = call.params.find("songs");
    if (songs != call.params.end() && songs->second.is<picojson::array>())
      for (const picojson::value& v : songs->second.get<picojson::array>())
        if (v.is<std::string>()) asked.insert(v.get<std::string>());
    return asked;
  };
  auto all_ids = [&] {
    const std::vector<std::string> ids = texts("SELECT song_server_id FROM songs");
    return std::set<std::string>(ids.begin(), ids.end());
  };
  // One mood-map request asks for every song the service knows.
  auto moods_asked = [&] {
    const std::set<std::string> all = all_ids();
    for (const testing::rpc_call& call : testing::rpc_calls(*server_, "get_mood_map"))
      if (asked_ids(call) == all && all.size() == static_cast<std::size_t>(kSongs)) return true;
    return false;
  };
  // The songs have no artwork: each is looked up.
  auto artworks_asked = [&] {
    std::set<std::string> asked;
    for (const testing::rpc_call& call : testing::rpc_calls(*server_, "get_artwork"))
      for (const std::string& id : asked_ids(call)) asked.insert(id);
    return asked == all_ids();
  };
  ASSERT_TRUE(testing::wait_until(
      [&] { return all_registered() && pass_closed() && moods_asked() && artworks_asked(); }));

  EXPECT_EQ(watch.seen_posts(), (std::vector<std::string>{"upload_songs 100", "upload_songs 100",
                                                          "upload_songs 50", "closing 0"}));
  const std::vector<testing::rpc_call> batches = testing::rpc_calls(*server_, "upload_songs");
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(text_of(batches[0].params, "userId"), "user-1");
  EXPECT_EQ(number("SELECT COUNT(DISTINCT song_server_id) FROM songs"), kSongs);
  EXPECT_EQ(number("SELECT COUNT(DISTINCT song_upload_id) FROM songs"), kSongs);
  // The stand-in asks for every song new to it in full as a fingerprint.
  EXPECT_EQ(number("SELECT COUNT(*) FROM song_uploads WHERE su_type = 0"), kSongs);
  EXPECT_EQ(number("SELECT COUNT(DISTINCT su_song_id) FROM song_uploads"), kSongs);
  EXPECT_EQ(number("SELECT MIN(su_end_time - su_start_time) FROM song_uploads"), 30);
  EXPECT_EQ(watch.seen_uploading(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(sync.is_sync_allowed()) << "the pass gave its sync blocker back";
}

// The service answers the registration of a small library with ids of
// 60,000 bytes: the reply is within what a reply of four songs may hold
// (it reaches the reader), but its ids are not of the service's form, so
// it is no usable reply: none of its ids is stored (the library file stays
// small) and the error log says why; the batch, retried after the
// back-off, gets the service's own ids.
TEST_F(OnlineStartTest, ARegistrationReplyWithIdsOfAnotherFormStoresNothingAndIsRetried) {
  server_ = testing::start_stand_in(testing::service_settings::url_and_user);
  ASSERT_TRUE(server_);
  for (const char* title : {"A", "B", "C", "D"})
    exec({"INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES (?, ?, 5)",
          {"/" + std::string(title) + ".mp3", title}});
  picojson::object server_ids, upload_ids;
  for (std::int64_t id : numbers("SELECT song_id FROM songs")) {
    server_ids[std::to_string(id)] = picojson::value(std::string(60000, 's'));
    upload_ids[std::to_string(id)] = picojson::value(std::string(60000, 'u'));
  }
  picojson::object result;
  result["songsIds"] = picojson::value(server_ids);
  result["songsUploadIds"] = picojson::value(upload_ids);
  picojson::object reply;
  reply["id"] = picojson::value(3.0);
  reply["jsonrpc"] = picojson::value("2.0");
  reply["result"] = picojson::value(result);
  stand_in::scripted_reply overlong;
  overlong.path = "/service.php";
  overlong.rpc_method = "upload_songs";
  overlong.content_type = std::string("application/json");
  overlong.body = picojson::value(reply).serialize();
  ASSERT_TRUE(server_->script(overlong));

  enable_error_log();
  ::testing::internal::CaptureStderr();
  settings_store::instance().set_bool(keys::is_trusted, true, true);
  core_facade::instance().start(true);
  const bool registered = testing::wait_until([&] {
    return testing::rpc_calls(*server_, "upload_songs").size() == 2 &&
           number(
               "SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL AND song_upload_id "
               "NOTNULL") == 4;
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(registered) << "songs with ids: "
                          << number("SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL")
                          << ", announcements: "
                          << testing::rpc_calls(*server_, "upload_songs").size();

  // The ids of the retried batch's reply, the service's own.
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE length(song_server_id) = 32 AND "
                   "length(song_upload_id) < 32"),
            4);
  EXPECT_LT(number("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size"),
            1 << 20)
      << "the library file grew with the refused ids";
  // Read and refused for its ids, not cut off by the reply's bound.
  EXPECT_EQ(err.find("json_request_base::transmit"), std::string::npos) << err.substr(0, 2000);
  const std::size_t refused = err.find(
      "no usable reply to upload_songs (id 3): it carries an id that is not of the service's form");
  ASSERT_NE(refused, std::string::npos) << err.substr(0, 2000);
  EXPECT_NE(err.find("upload_songs internal error", refused), std::string::npos)
      << err.substr(refused, 2000);
}

// The trust reply may land while the first import runs: the upload check it
// posts announces every song without a server id, also those of a batch
// whose own announcement is still unanswered. The service keys its songs by
// their tags and its upload ids by owner and song, so a song announced twice
// keeps one server song and one upload row, and both answers give it the
// same ids.
TEST_F(OnlineStartTest, TrustedWhileImportingEachSongIsRegisteredOnce) {
  const std::string service_db = dir_.file("service.sqlite");
  stand_in::web_service_options options;
  options.test_hooks = true;
  options.known_devices = {"user-1"};
  options.db_path = service_db;
  server_ = std::make_unique<stand_in::web_service>(options);
  std::string error;
  ASSERT_TRUE(server_->start(&error)) << error;
  settings_store& s = settings_store::instance();
  s.set_string(keys::server_url, server_->url("/service.php"), false);
  s.set_string(keys::user_id, "user-1", false);

  constexpr int kSongs = 300;
  constexpr int kBatch = 100;
  const fs::path music = tagged_music(kSongs);
  // The retrying worker, which sends the announcements, is held: the first
  // batch's answer cannot be applied before the upload check has read the
  // library and announced that batch again.
  testing::worker_gate held;
  held.close([](auto blocker) {
    communication_manager::instance().post(
        new json_empty_request([blocker](json_response*, json_error*, bool&) { blocker(); },
                               json_request_base::handler(), std::numeric_limits<int>::max()));
  });

  // Logged in and trusted, as after the login reply and its challenge.
  s.set_bool(keys::is_trusted, true, true);
  core_facade& core = core_facade::instance();
  core.set_logged_in(true);
  registration_watch watch;
  watch.watch();
  std::atomic<int> imported{-1};
  importer_manager& importers = importer_manager::instance();
  start_import(music, imported);
  auto posted = [&](const std::string& kind) {
    std::size_t n = 0;
    for (const std::string& p : watch.seen_posts()) n += p.rfind(kind, 0) == 0 ? 1 : 0;
    return n;
  };
  // The import's first batch is stored and announced; the trust reply's
  // registration comes now.
  ASSERT_TRUE(testing::wait_until([&] { return posted("upload_songs") > 0; }));
  core.post_library_registration(didDefault);
  // The check announces the first batch again: its songs have no server ids
  // yet. Only then do the answers come.
  ASSERT_TRUE(testing::wait_until([&] { return watch.announced_twice() >= kBatch; }));
  held.open();

  // Both passes closed (the check's and the import's), every announcement
  // answered.
  synchronization_manager& sync = synchronization_manager::instance();
  ASSERT_TRUE(testing::wait_until(
      [&] {
        return imported == kSongs && !importers.is_importing() && posted("closing") == 2 &&
               testing::rpc_calls(*server_, "upload_songs").size() == posted("upload_songs") &&
               (core_status::get() & core_status::uploading) == 0 && sync.is_sync_allowed() &&
               number("SELECT COUNT(*) FROM songs WHERE song_server_id ISNULL") == 0;
      },
      std::chrono::seconds(120)));

  std::map<std::string, int> announced;  // by localId
  for (const testing::rpc_call& call : testing::rpc_calls(*server_, "upload_songs")) {
    auto songs = call.params.find("songs");
    if (songs == call.params.end() || !songs->second.is<picojson::array>()) continue;
    for (const picojson::value& v : songs->second.get<picojson::array>())
      if (v.is<picojson::object>()) ++announced[text_of(v.get<picojson::object>(), "localId")];
  }
  int twice = 0;
  for (const auto& entry : announced) twice += entry.second > 1 ? 1 : 0;
  ASSERT_EQ(announced.size(), static_cast<std::size_t>(kSongs));
  ASSERT_GE(twice, kBatch) << "the first batch was announced once only";

  auto service = [&](const std::string& sql) {
    const std::vector<std::string> rows = testing::query_file(service_db, sql);
    return rows.empty() ? "<no row>" : rows[0];
  };
  EXPECT_EQ(service("SELECT COUNT(*) FROM songs"), std::to_string(kSongs));
  EXPECT_EQ(service("SELECT COUNT(*) FROM uploads"), std::to_string(kSongs));
  EXPECT_EQ(service("SELECT COUNT(DISTINCT upload_id) FROM uploads"), std::to_string(kSongs));
  // Each song holds the ids the service keeps for it.
  const std::vector<std::string> kept = testing::query_file(
      service_db,
      "SELECT local_id || ' ' || server_id || ' ' || upload_id FROM uploads ORDER BY "
      "CAST(local_id AS INTEGER)");
  EXPECT_EQ(texts("SELECT song_id || ' ' || song_server_id || ' ' || song_upload_id FROM songs "
                  "ORDER BY song_id"),
            kept);
  EXPECT_EQ(number("SELECT COUNT(DISTINCT song_server_id) FROM songs"), kSongs);
  // Each song is asked for its fingerprint; a second answer may add a row
  // of the same kind, which the fingerprint's upload removes with the first.
  EXPECT_EQ(number("SELECT COUNT(DISTINCT su_song_id) FROM song_uploads"), kSongs);
  EXPECT_EQ(number("SELECT COUNT(*) FROM song_uploads WHERE su_type <> 0"), 0);
}

}  // namespace
}  // namespace core2
