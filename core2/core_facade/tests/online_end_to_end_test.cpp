// One device's online life as separate processes: the two stand-ins (the
// web service on a database file, the rendezvous servers) and a sync_peer
// device with a home of its own, which plays through the ALSA file device
// of the test. What the service holds is read from its database file and
// its request log, as a user's tools would.
//
// FingerprintsAfterLogin (CTest online_fingerprints_after_login): at its
// first start the device is trusted and registers its songs before the
// user logs in to an account; then the user logs in and plays every song
// once. Every registered song ends with a stored fingerprint, each sent
// once.
//
// ARefusedFingerprintGoesUpOncePerRun (online_fingerprint_once_per_run):
// the service refuses every fingerprint form (403); a song played twice
// sends its fingerprint once, and keeps it asked for, for the next run.
//
// RepliesNestedTooDeepAreRefusedAndTheDeviceRunsOn
// (online_deeply_nested_reply): the service answers every call with
// 100,000 nested objects (600 KB); the device refuses each reply, says why
// in its log, and runs on.
//
// AFakeFrameSongIsPassedAndAnotherSongPlays (online_fake_frame_song): a
// real MP3 followed by 256 MiB of fake frames (an MPEG header every four
// bytes, none of which decodes) is imported as its song; played, it is
// passed with the unplayable songs' report, and a song chosen while it
// plays starts without the source reading on (the device holds the
// read-ahead's read until the choice's stop, and tells what was read).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <picojson.h>
#include <boost/filesystem/operations.hpp>

#include "audioplayer/testing/alsa_test_device.h"
#include "audioplayer/testing/fake_frames.h"
#include "core/testing/peer_process.h"
#include "core/testing/sqlite_file.h"
#include "core/testing/stand_in_processes.h"
#include "importer/tests/tag_fixture.h"
#include "utils/json_text.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"
#include "web_client/http_client.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using testing::child;
using testing::wait_until;

constexpr int kSongs = 6;
constexpr std::chrono::milliseconds kAsk{100};

class OnlineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    sound_.use_file();
    servers_ = std::make_unique<testing::stand_in_processes>(
        dir_.path(), std::vector<std::string>{},
        std::vector<std::string>{"--test-hooks", "--db", service_db()});
    ASSERT_TRUE(servers_->start(HV_RENDEZVOUS_SERVER, HV_WEBSERVICE_SERVER));
    fs::create_directories(home() / "Music");
    for (int n = 1; n <= kSongs; ++n) make_song(n);
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const char* log : {"webservice", "Desk"}) {
      std::ifstream in(dir_.file(std::string(log) + ".log"));
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);)
        if (line.find("[PING") == std::string::npos) lines.push_back(line);
      std::printf("---- the last lines of %s.log\n", log);
      for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
        std::printf("%s\n", lines[i].c_str());
    }
  }

  fs::path home() const { return dir_.path() / "Desk"; }
  std::string library() const {
    return (home() / ".local" / "share" / "Harmovanta" / "harmovanta.db").string();
  }
  std::string service_db() const { return dir_.file("service.sqlite"); }
  std::string service(const orm::bound_sql& sql) const {
    const std::vector<std::string> rows = testing::query_file(service_db(), sql);
    return rows.empty() ? "<no row>" : rows[0];
  }

  static std::string title(int n) { return "Desk Song " + std::to_string(n); }
  // A tagged song file; the formats take turns.
  void make_song(int n) {
    static const char* const kFormats[] = {"mp3", "flac", "ogg", "m4a", "wma"};
    const std::string ext = kFormats[n % 5];
    const fs::path file = home() / "Music" / (title(n) + "." + ext);
    fs::copy_file(testing::seed_path(ext), file, fs::copy_option::overwrite_if_exists);
    testing::generic_tags tags;
    tags.title = title(n);
    tags.artist = "Desk Artist";
    tags.album = "Desk Album";
    tags.track = static_cast<unsigned>(n);
    testing::write_generic_tags(file.string(), tags);
  }

  // The device's first start: trusted, its library registered, then
  // logged in to the account "ann".
  void start_device() {
    device_ = std::make_unique<child>(
        std::vector<std::string>{
            HV_SYNC_PEER, home().string(), "--service", servers_->service_url(), "--rendezvous",
            servers_->rendezvous_address(), "--account", "ann", "--password", "secret", "--device",
            "Desk", "--register-first", "--events", "--enable-logging"},
        dir_.file("Desk.log"));
    std::string line;
    ASSERT_TRUE(device_->wait_line("ready ", &line, 300s)) << "the device did not come up";
  }

  std::string server_id(int n) const {
    return service({"SELECT server_id FROM songs WHERE title = ?", {title(n)}});
  }

  // The fingerprint forms the service received, by the server id they
  // name.
  std::map<std::string, int> fingerprint_forms() {
    std::map<std::string, int> forms;
    std::vector<std::uint8_t> body;
    if (http_.get(servers_->service_url() + "/test/requests", body, "application/json") != 0)
      return forms;
    picojson::value log;
    if (!parse_json(std::string(body.begin(), body.end()), log) || !log.is<picojson::array>())
      return forms;
    for (const picojson::value& request : log.get<picojson::array>()) {
      if (request.get("path").to_str() != "/upload_service.php") continue;
      std::string action, song;
      if (!request.get("parts").is<picojson::array>()) continue;
      for (const picojson::value& part : request.get("parts").get<picojson::array>()) {
        if (part.get("name").to_str() == "action") action = part.get("data").to_str();
        if (part.get("name").to_str() == "song") song = part.get("data").to_str();
      }
      if (action == "fingerprint") ++forms[song];
    }
    return forms;
  }

  // The first event `what` among the device's lines from `from` on; its
  // index, or -1.
  long event_at(const std::string& what, size_t from) {
    const std::vector<std::string> lines = device_->lines(from);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].compare(0, 6, "event ") != 0) continue;
      picojson::value v;
      if (parse_json(lines[i].substr(6), v) && v.is<picojson::object>() &&
          v.get<picojson::object>().count(what) != 0)
        return static_cast<long>(from + i);
    }
    return -1;
  }

  // Plays song n as a double-click would, and waits for its end: the
  // pause that follows its start.
  void play_to_the_end(int n) {
    const size_t from = device_->line_count();
    device_->ask("play " + title(n), "play");
    long ended = -1;
    ASSERT_TRUE(wait_until(
        [&] {
          const long started = event_at("playing", from);
          ended = started < 0 ? -1 : event_at("paused", static_cast<size_t>(started) + 1);
          return ended >= 0;
        },
        120s, kAsk))
        << title(n) << " did not play to its end";
  }

  testing::alsa_test_device sound_;
  testing::temp_dir dir_;
  std::unique_ptr<testing::stand_in_processes> servers_;
  std::unique_ptr<child> device_;
  http_client http_;
};

TEST_F(OnlineEndToEnd, FingerprintsAfterLogin) {
  ASSERT_NO_FATAL_FAILURE(start_device());
  // Registered by the device before it joined the account, the songs are
  // the account's now.
  const std::string account = service("SELECT account_id FROM devices WHERE name = 'Desk'");
  EXPECT_EQ(service({"SELECT COUNT(*) FROM uploads WHERE owner = 'a:' || ?", {account}}),
            std::to_string(kSongs));
  EXPECT_EQ(service("SELECT COUNT(*) FROM uploads WHERE owner LIKE 'd:%'"), "0");
  ASSERT_EQ(service("SELECT COUNT(*) FROM songs WHERE length(fingerprint) > 0"), "0");

  for (int n = 1; n <= kSongs; ++n) ASSERT_NO_FATAL_FAILURE(play_to_the_end(n));
  EXPECT_TRUE(wait_until(
      [&] {
        return service("SELECT COUNT(*) FROM songs WHERE length(fingerprint) > 0") ==
               std::to_string(kSongs);
      },
      60s, kAsk))
      << service("SELECT COUNT(*) FROM songs WHERE length(fingerprint) > 0") << " of " << kSongs
      << " songs have a stored fingerprint";
  std::map<std::string, int> expected;
  for (int n = 1; n <= kSongs; ++n) expected[server_id(n)] = 1;
  EXPECT_EQ(fingerprint_forms(), expected);
  // Nothing is asked for any more.
  EXPECT_TRUE(wait_until(
      [&] {
        return testing::query_file(library(), "SELECT COUNT(*) FROM song_uploads") ==
               std::vector<std::string>{"0"};
      },
      60s, kAsk));
}

TEST_F(OnlineEndToEnd, ARefusedFingerprintGoesUpOncePerRun) {
  ASSERT_NO_FATAL_FAILURE(start_device());
  std::string reply;
  ASSERT_EQ(http_.post(servers_->service_url() + "/test/script", "application/json",
                       R"({"path":"/upload_service.php","status":403,"times":0})", reply),
            0);
  ASSERT_NO_FATAL_FAILURE(play_to_the_end(1));
  ASSERT_NO_FATAL_FAILURE(play_to_the_end(1));
  ASSERT_NO_FATAL_FAILURE(play_to_the_end(2));
  // The forms go one after the other: once song 2's has come, a second
  // one of song 1 would have come before it.
  ASSERT_TRUE(wait_until([&] { return fingerprint_forms().count(server_id(2)) != 0; }, 60s, kAsk));
  EXPECT_EQ(fingerprint_forms(),
            (std::map<std::string, int>{{server_id(1), 1}, {server_id(2), 1}}));
  EXPECT_EQ(service("SELECT COUNT(*) FROM songs WHERE length(fingerprint) > 0"), "0");
  // The service still asks for it: the next run sends it again.
  EXPECT_EQ(testing::query_file(library(),
                                {"SELECT COUNT(*) FROM song_uploads JOIN songs ON su_song_id = "
                                 "song_id WHERE song_title = ?",
                                 {title(1)}}),
            std::vector<std::string>{"1"});
}

TEST_F(OnlineEndToEnd, RepliesNestedTooDeepAreRefusedAndTheDeviceRunsOn) {
  ASSERT_NO_FATAL_FAILURE(start_device());
  // 300 KB: nested far past the bound, within the size a reply may have.
  std::string deep = R"({"jsonrpc":"2.0","id":2,"result":)";
  for (int i = 0; i < 50000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(50000, '}') + "}";
  picojson::object script;
  script["path"] = picojson::value("/service.php");
  script["content_type"] = picojson::value("application/json");
  script["body"] = picojson::value(deep);
  script["times"] = picojson::value(0.0);
  std::string reply;
  ASSERT_EQ(http_.post(servers_->service_url() + "/test/script", "application/json",
                       picojson::value(script).serialize(), reply),
            0);
  // A two-way sync asks the service first.
  device_->send("sync");
  auto log_says = [&](const std::string& what) {
    std::ifstream in(dir_.file("Desk.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return log.find(what) != std::string::npos;
  };
  const std::string why = ": nested deeper than " + std::to_string(kMaxJsonDepth) + " levels: ";
  int status = 0;
  bool ended = false;
  EXPECT_TRUE(wait_until(
      [&] {
        ended = device_->wait_exit(0s, &status);
        return ended || log_says(why);
      },
      120s, kAsk));
  ASSERT_FALSE(ended) << "the device ended with wait status " << status;
  EXPECT_TRUE(log_says(why)) << "the device did not say why it refused the reply";
  EXPECT_TRUE(log_says("json_request_base::deliver: no usable reply to "));
  EXPECT_FALSE(device_->ask("state", "state").empty());
  EXPECT_FALSE(device_->wait_exit(0s, &status)) << "the device ended with wait status " << status;
}

TEST_F(OnlineEndToEnd, AFakeFrameSongIsPassedAndAnotherSongPlays) {
  const fs::path fake = home() / "Music" / "Fake Frames.mp3";
  fs::copy_file(testing::seed_path("mp3"), fake);
  testing::generic_tags tags;
  tags.title = "Fake Frames";
  testing::write_generic_tags(fake.string(), tags);
  std::string song;
  {
    std::ifstream in(fake.string(), std::ios::binary);
    song.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_TRUE(testing::write_fake_frames(fake.string(), std::int64_t{256} << 20, song));
  ASSERT_NO_FATAL_FAILURE(start_device());

  // Played alone: its audio, then the report of one song that could not
  // be played, and the pause.
  size_t from = device_->line_count();
  device_->ask("play Fake Frames", "play");
  long reported = -1;
  ASSERT_TRUE(wait_until(
      [&] {
        reported = event_at("unplayable", from);
        return reported >= 0 && event_at("paused", static_cast<size_t>(reported) + 1) >= 0;
      },
      120s, kAsk))
      << "the fake frames were not reported";
  picojson::value report;
  ASSERT_TRUE(parse_json(device_->lines(static_cast<size_t>(reported))[0].substr(6), report));
  EXPECT_EQ(report.get("unplayable").get<double>(), 1);

  // Another song chosen while it plays starts without waiting for the
  // file's decoding: the device holds the read-ahead's read of the fake
  // frames a mebibyte into them until the choice's stop is under way, and
  // from there the source reads nothing more of the file (it had decoded on
  // through the stop, which the choice waited for).
  const picojson::object hold =
      device_->ask("hold-reads " + std::to_string(fs::file_size(fake)), "done");
  ASSERT_TRUE(hold.at("ok").get<bool>());
  from = device_->line_count();
  device_->ask("play Fake Frames", "play");
  ASSERT_TRUE(wait_until([&] { return event_at("held", from) >= 0; }, 120s, kAsk))
      << "no read of the fake frames was held";
  from = device_->line_count();
  device_->ask("play " + title(1), "play");
  ASSERT_TRUE(wait_until([&] { return event_at("playing", from) >= 0; }, 120s, kAsk))
      << title(1) << " did not start";
  picojson::object reads = device_->ask("held-reads", "held-reads");
  const double held_at = reads["held_at"].get<double>();
  const double last_read = reads["last_read"].get<double>();
  EXPECT_GE(held_at, 0);
  EXPECT_EQ(held_at, last_read) << (last_read - held_at)
                                << " bytes of fake frames read after the stop began";
  int status = 0;
  device_->signal(SIGTERM);
  ASSERT_TRUE(device_->wait_exit(60s, &status)) << "the device did not stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace core2
