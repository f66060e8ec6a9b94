// Two devices of one account sync their libraries as separate processes:
// the two stand-ins (web service and rendezvous servers) and two sync_peer
// processes with homes of their own, on 127.0.0.1 or behind two NAT
// routers in network namespaces (scripts/netns-nat-test --exec). What each
// library holds is read from its file with SQLite, as the sqlite3 shell
// would.
//
// The scenario, every step waited for with a time limit:
//   1. A (24 songs) and B (30 songs) come up: each library holds the
//      other's songs as remote rows and both sync points have advanced;
//   2. a playlist "Road Trip" of 5 songs made on B appears on A, in order;
//   3. a song whose file is removed on B (and B rescans) is gone from A
//      with the next round, though nothing else changed on B;
//   4. B is stopped (SIGSTOP) while a round moves a new song, then
//      continued: the round completes and neither cache folder keeps a
//      ".db", ".db-wal" or ".send" file;
//   5. A is killed (SIGKILL) while it receives or merges a round (and B,
//      when its diff is still there, while it serves it), then both are
//      started again: neither keeps the files of the killed transfer, A's
//      library passes the integrity check and the next rounds converge on
//      the same songs.
//
// The burst scenario (RoundsCompleteAfterABurstAndALostWakeUp): a burst of
// datagrams at A's peer-to-peer port while A's round starts and the wake-up
// of A's loop is lost; that round and the next ones still complete.
//
// The download scenario (SelectedPlaylistArrivesFromThePeer): A selects a
// playlist of B's songs for sync. The songs arrive one at a time into A's
// cache folder under their received names, byte for byte B's files; B
// killed midway halts A's queue with the rest still remote and the
// playlist no longer marked; B started again, the rest arrive with nothing
// done on A and the playlist is reported done. Unselected, the received
// songs are remote again and their files gone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <condition_variable>
#include <mutex>

#include <curl/curl.h>
#include <picojson.h>
#include <boost/filesystem/operations.hpp>

#include "audio_renderer/tests/renderer_test_audio.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "core/testing/peer_process.h"
#include "core_facade/tests/device_processes.h"
#include "importer/tests/tag_fixture.h"
#include "utils/json_text.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/udp_drops.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using testing::as_set;
using testing::child;
using testing::device;
using testing::number_of;
using testing::query;
using testing::text_of;
using testing::wait_until;

// Database and state questions are asked every 100 ms.
constexpr std::chrono::milliseconds kAsk{100};

// Transfer files a round leaves behind in a cache folder.
std::vector<std::string> leftovers(const fs::path& cache) {
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const char* ext : {".db", ".db-wal", ".send"}) {
      const std::string e = ext;
      if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
        names.push_back(name);
    }
  }
  return names;
}

// The SHA-256 of a file as sha256sum prints it ("" when it cannot).
std::string sha256_of(const fs::path& file) {
  std::string text;
  if (FILE* pipe = popen(("sha256sum '" + file.string() + "'").c_str(), "r")) {
    char buffer[128];
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text = buffer;
    pclose(pipe);
  }
  return text.size() >= 64 ? text.substr(0, 64) : std::string();
}

// What library_check says of a library file: its output and exit status
// ("ok\n" and 0 for a sound library). The stock shell's integrity check
// would report rows with accented or Cyrillic names as missing from the
// library's own-collation indexes.
std::string library_check(const std::string& db_file) {
  std::string text;
  if (FILE* pipe =
          popen((std::string(HV_LIBRARY_CHECK) + " '" + db_file + "' 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = pclose(pipe);
    text += "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return text;
}

bool has_transfer_file(const fs::path& cache, const char* extension) {
  boost::system::error_code ec;
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == extension) return true;
  return false;
}

// The lines of the peer-to-peer service's rendezvous status, which come
// every few seconds.
bool is_status_line(const std::string& line) {
  for (const char* text : {"P2P SERVICE STATUS", "ping requests:", "ping responses:",
                           "symetric NAT:", "UDP connectivity:"})
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Where the processes run: on 127.0.0.1, or each in its network
// namespace (the servers in the WAN one, on its address).
struct network {
  std::string server_ip = "127.0.0.1";
  std::vector<std::string> wan, a, b;  // command prefixes
};

class SyncEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    // HV_E2E_LOGS=folder keeps every log of the run there.
    if (const char* keep = std::getenv("HV_E2E_LOGS")) {
      boost::system::error_code ec;
      fs::create_directories(keep, ec);
      for (const char* log : {"rendezvous", "webservice", "Alpha", "Bravo", "Charlie"})
        fs::copy_file(dir_.file(std::string(log) + ".log"),
                      fs::path(keep) / (std::string(log) + ".log"),
                      fs::copy_option::overwrite_if_exists, ec);
    }
    if (!HasFailure()) return;
    for (const char* log : {"rendezvous", "webservice", "Alpha", "Bravo", "Charlie"}) {
      if (!fs::exists(dir_.file(std::string(log) + ".log"))) continue;
      std::ifstream in(dir_.file(std::string(log) + ".log"));
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      std::printf("---- the last lines of %s.log\n", log);
      // The peer-to-peer library's ping lines are left out.
      std::vector<std::string> kept;
      for (const std::string& line : lines)
        if (!line.empty() && line[0] != '\t' && line.find("[PING") == std::string::npos &&
            !is_status_line(line))
          kept.push_back(line);
      for (size_t i = kept.size() > 80 ? kept.size() - 80 : 0; i < kept.size(); ++i)
        std::printf("%s\n", kept[i].c_str());
    }
  }

  std::vector<std::string> command(const std::vector<std::string>& prefix,
                                   std::vector<std::string> args) {
    std::vector<std::string> out = prefix;
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }

  void start_servers() {
    std::vector<std::string> listen;
    if (net_.server_ip != "127.0.0.1") listen = {"--listen", net_.server_ip};
    control_path_ = dir_.file("rendezvous.control");
    std::vector<std::string> rendezvous_args = {
        HV_RENDEZVOUS_SERVER, "--port1", "0", "--port2", "0", "--control", control_path_};
    rendezvous_args.insert(rendezvous_args.end(), listen.begin(), listen.end());
    rendezvous_args.insert(rendezvous_args.end(), rendezvous_extra_.begin(),
                           rendezvous_extra_.end());
    rendezvous_ =
        std::make_unique<child>(command(net_.wan, rendezvous_args), dir_.file("rendezvous.log"));
    std::string line;
    ASSERT_TRUE(rendezvous_->wait_line("rendezvous on ", &line, 30s));
    unsigned port1 = 0, port2 = 0;
    char ip[64] = "";
    ASSERT_EQ(std::sscanf(line.c_str(), "rendezvous on %63[^:]:%u and %*[^:]:%u, control on ", ip,
                          &port1, &port2),
              3)
        << line;
    ASSERT_NE(line.find(", control on " + control_path_), std::string::npos) << line;
    rendezvous_address_ = net_.server_ip + ":" + std::to_string(port1);
    rendezvous_ports_ = {static_cast<std::uint16_t>(port1), static_cast<std::uint16_t>(port2)};

    ASSERT_NO_FATAL_FAILURE(start_web());
  }

  // Starts (or, after a kill, starts again) the web stand-in.
  void start_web() {
    web_.reset();
    std::vector<std::string> web_args = {HV_WEBSERVICE_SERVER, "--port", "0", "--rendezvous",
                                         control_path_};
    if (net_.server_ip != "127.0.0.1")
      web_args.insert(web_args.end(), {"--listen", net_.server_ip});
    web_args.insert(web_args.end(), web_extra_.begin(), web_extra_.end());
    web_ = std::make_unique<child>(command(net_.wan, web_args), dir_.file("webservice.log"));
    std::string line;
    ASSERT_TRUE(web_->wait_line("webservice: listening on ", &line, 30s));
    service_url_ = line.substr(std::string("webservice: listening on ").size());
  }

  void make_device(device& d, const std::string& name, int songs) {
    d.name = name;
    d.home = dir_.path() / name;
    fs::create_directories(d.music());
    for (int n = 1; n <= songs; ++n) d.make_song(n);
  }

  // Starts (or starts again) the device's sync_peer and waits for "ready".
  void start(device& d, const std::vector<std::string>& prefix,
             const std::vector<std::string>& more = {}) {
    d.process.reset();
    std::vector<std::string> args = {
        HV_SYNC_PEER,        d.home.string(), "--service", service_url_, "--rendezvous",
        rendezvous_address_, "--account",     "road",      "--password", "trip",
        "--device",          d.name,          "--tick-ms", "100",        "--enable-logging"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), peer_extra_.begin(), peer_extra_.end());
    d.process = std::make_unique<child>(command(prefix, args), dir_.file(d.name + ".log"));
    ASSERT_NO_FATAL_FAILURE(testing::wait_ready(d));
  }

  // Waits until the device's rescan has ended.
  void rescan(device& d) {
    picojson::object state = d.process->ask("rescan", "imported");
    ASSERT_FALSE(state.empty());
  }

  // Each library holds exactly the other's local songs as remote rows.
  bool same_songs() {
    const std::set<std::string> a_local = a_.local_titles(), b_local = b_.local_titles();
    return !a_local.empty() && !b_local.empty() && a_.remote_titles() == b_local &&
           b_.remote_titles() == a_local;
  }
  // Each library holds the other's local songs as remote rows and knows
  // that the other holds exactly these (rows of songs the other no longer
  // holds may stay).
  bool converged() {
    const std::set<std::string> a_local = a_.local_titles(), b_local = b_.local_titles();
    const std::set<std::string> a_remote = a_.remote_titles(), b_remote = b_.remote_titles();
    return !a_local.empty() && !b_local.empty() &&
           std::includes(a_remote.begin(), a_remote.end(), b_local.begin(), b_local.end()) &&
           std::includes(b_remote.begin(), b_remote.end(), a_local.begin(), a_local.end()) &&
           a_.present_on(b_) == b_local && b_.present_on(a_) == a_local;
  }

  void scenario() {
    ASSERT_NO_FATAL_FAILURE(start_servers());
    ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", 24));
    ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", 30));
    ASSERT_NO_FATAL_FAILURE(start(a_, net_.a));
    ASSERT_EQ(a_.local_titles().size(), 24u);
    ASSERT_NO_FATAL_FAILURE(start(b_, net_.b));
    ASSERT_EQ(b_.local_titles().size(), 30u);

    SCOPED_TRACE("1. the first sync");
    ASSERT_TRUE(wait_until([&] { return same_songs(); }, 90s, kAsk))
        << "A holds " << a_.remote_titles().size() << " of B's 30 songs, B holds "
        << b_.remote_titles().size() << " of A's 24";
    ASSERT_TRUE(wait_until(
        [&] { return a_.last_sync_remote(b_) > 0 && b_.last_sync_remote(a_) > 0; }, 90s, kAsk))
        << "sp_last_sync_remote: A's of B " << a_.last_sync_remote(b_) << ", B's of A "
        << b_.last_sync_remote(a_);
    ASSERT_TRUE(wait_until([&] { return converged(); }, 90s, kAsk))
        << "A knows of " << a_.present_on(b_).size() << " of the 30 songs B holds, B of "
        << b_.present_on(a_).size() << " of A's 24";
    for (device* d : {&a_, &b_}) {
      const picojson::object state = d->process->ask("state", "state");
      const device& other = d == &a_ ? b_ : a_;
      auto online = state.find("online");
      ASSERT_TRUE(online != state.end() && online->second.is<picojson::array>());
      const picojson::array& ids = online->second.get<picojson::array>();
      EXPECT_TRUE(std::any_of(ids.begin(), ids.end(),
                              [&](const picojson::value& id) {
                                return id.is<std::string>() &&
                                       id.get<std::string>() == other.user_id;
                              }))
          << d->name << " does not list " << other.name << " online";
    }

    SCOPED_TRACE("2. a playlist made on B");
    const picojson::object made = b_.process->ask("playlist 5 Road Trip", "playlist");
    std::vector<std::string> road_trip;
    auto songs = made.find("songs");
    ASSERT_TRUE(songs != made.end() && songs->second.is<picojson::array>());
    for (const picojson::value& t : songs->second.get<picojson::array>())
      road_trip.push_back(t.to_str());
    ASSERT_EQ(road_trip.size(), 5u);
    ASSERT_EQ(b_.playlist("Road Trip"), road_trip);
    ASSERT_TRUE(wait_until([&] { return a_.playlist("Road Trip") == road_trip; }, 120s, kAsk))
        << "A's \"Road Trip\" holds " << a_.playlist("Road Trip").size() << " songs";

    SCOPED_TRACE("3. a song deleted on B");
    // B, logged in, keeps the song as one it no longer holds, and logs it
    // again for its peers: A's next round, with nothing else new on B,
    // leaves A with no copy of it that B holds.
    const std::string gone = b_.title(30);
    ASSERT_EQ(a_.present_on(b_).count(gone), 1u);
    ASSERT_TRUE(fs::remove(b_.song_file(30)));
    ASSERT_NO_FATAL_FAILURE(rescan(b_));
    ASSERT_EQ(b_.local_titles().count(gone), 0u);
    a_.process->send("sync");
    EXPECT_TRUE(wait_until([&] { return a_.present_on(b_).count(gone) == 0; }, 60s, kAsk))
        << gone << " is still on A as a song B holds, after the next round";

    SCOPED_TRACE("4. B stopped during a transfer");
    b_.make_song(31);
    ASSERT_NO_FATAL_FAILURE(rescan(b_));
    a_.process->send("sync");
    const std::string new_song = b_.title(31);
    // The cache folders are watched every 2 ms; the library less often.
    bool caught = false;
    int asked = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          if (has_transfer_file(b_.cache(), ".send") || has_transfer_file(a_.cache(), ".db")) {
            caught = true;
            return true;
          }
          return ++asked % 50 == 0 && a_.remote_titles().count(new_song) == 1;
        },
        120s));
    if (caught) {
      b_.process->signal(SIGSTOP);
      // A goes on answering while its peer is frozen.
      EXPECT_FALSE(a_.process->ask("state", "state").empty());
      b_.process->signal(SIGCONT);
    } else {
      std::printf("note: the round ended before a transfer file could be seen; B not stopped\n");
    }
    ASSERT_TRUE(wait_until([&] { return a_.remote_titles().count(new_song) == 1; }, 120s, kAsk))
        << new_song << " did not reach A";
    EXPECT_EQ(a_.present_on(b_).count(gone), 0u);
    ASSERT_TRUE(wait_until(
        [&] {
          return converged() && leftovers(a_.cache()).empty() && leftovers(b_.cache()).empty();
        },
        120s, kAsk))
        << leftovers(a_.cache()).size() << " files left in A's cache, "
        << leftovers(b_.cache()).size() << " in B's";
    for (device* d : {&a_, &b_})
      EXPECT_TRUE(wait_until(
          [&] { return number_of(d->process->ask("state", "state"), "sessions") == 0; }, 60s, kAsk))
          << d->name << " still counts transfers";

    SCOPED_TRACE("5. A killed during a merge");
    b_.make_song(32);
    ASSERT_NO_FATAL_FAILURE(rescan(b_));
    a_.process->send("sync");
    const std::string last_song = b_.title(32);
    caught = false;
    ASSERT_TRUE(wait_until(
        [&] {
          if (has_transfer_file(a_.cache(), ".db")) {
            caught = true;
            return true;
          }
          return ++asked % 50 == 0 && a_.remote_titles().count(last_song) == 1;
        },
        120s));
    // The transfer files of both ends as the kills find them: A's received
    // file, and B's diff while A has not taken all of it.
    std::vector<std::string> a_left, b_left;
    if (caught) {
      a_.process->signal(SIGSTOP);
      a_left = leftovers(a_.cache());
      b_left = leftovers(b_.cache());
      a_.process->signal(SIGKILL);
    } else {
      std::printf("note: the round ended before A's received file could be seen; A killed after\n");
      a_.process->signal(SIGKILL);
    }
    int status = 0;
    ASSERT_TRUE(a_.process->wait_exit(30s, &status));
    if (!b_left.empty()) {
      b_.process->signal(SIGKILL);
      ASSERT_TRUE(b_.process->wait_exit(30s, &status));
      ASSERT_NO_FATAL_FAILURE(start(b_, net_.b));
    } else {
      std::printf("note: B's diff was gone when A was killed; B not killed\n");
    }
    EXPECT_EQ(library_check(a_.db()), "ok\nexit 0");
    ASSERT_NO_FATAL_FAILURE(start(a_, net_.a));
    // Started again, neither keeps the files of the killed transfer (a
    // later round's files have other names).
    for (const std::string& name : a_left)
      EXPECT_FALSE(fs::exists(a_.cache() / name)) << name << " stays in A's cache";
    for (const std::string& name : b_left)
      EXPECT_FALSE(fs::exists(b_.cache() / name)) << name << " stays in B's cache";
    ASSERT_TRUE(wait_until([&] { return converged(); }, 120s, kAsk))
        << "A holds " << a_.remote_titles().size() << " of B's " << b_.local_titles().size()
        << " songs after its restart";
    EXPECT_EQ(a_.remote_titles().count(last_song), 1u);
    EXPECT_EQ(a_.playlist("Road Trip"), road_trip);
    EXPECT_EQ(library_check(a_.db()), "ok\nexit 0");

    SCOPED_TRACE("the devices stop cleanly");
    for (device* d : {&a_, &b_}) {
      d->process->signal(SIGTERM);
      ASSERT_TRUE(d->process->wait_exit(60s, &status)) << d->name << " did not stop";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d->name << ": " << status;
    }
  }

  // The states of the "download" reports of `d` that name `playlist`, from
  // its `from`-th line on, in order.
  static std::vector<int> download_reports(device& d, std::size_t from, double playlist) {
    std::vector<int> states;
    for (const std::string& line : d.process->lines(from)) {
      if (line.compare(0, 9, "download ") != 0) continue;
      picojson::value v;
      if (!parse_json(line.substr(9), v) || !v.is<picojson::object>()) continue;
      const picojson::object& o = v.get<picojson::object>();
      auto ids = o.find("playlists");
      if (ids == o.end() || !ids->second.is<picojson::array>()) continue;
      for (const picojson::value& id : ids->second.get<picojson::array>())
        if (id.is<double>() && id.get<double>() == playlist)
          states.push_back(static_cast<int>(number_of(o, "state")));
    }
    return states;
  }
  static bool has_download_report(device& d, std::size_t from, double playlist, int state) {
    const std::vector<int> states = download_reports(d, from, playlist);
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  static picojson::object downloads_of(device& d) {
    const picojson::object state = d.process->ask("state", "state");
    auto it = state.find("downloads");
    return it != state.end() && it->second.is<picojson::object>()
               ? it->second.get<picojson::object>()
               : picojson::object();
  }

  void download_scenario() {
    // Sessions open on the next rendezvous ping's answer, every second; a
    // killed peer's session ends after 5 s without progress.
    const std::vector<std::string> stall = {"--ping-ms", "1000", "--stall-ms", "5000"};
    ASSERT_NO_FATAL_FAILURE(start_servers());
    ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", 2));
    ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", 8));
    ASSERT_NO_FATAL_FAILURE(start(a_, net_.a, stall));
    ASSERT_NO_FATAL_FAILURE(start(b_, net_.b, stall));
    ASSERT_TRUE(wait_until([&] { return same_songs(); }, 90s, kAsk))
        << "A holds " << a_.remote_titles().size() << " of B's 8 songs";

    SCOPED_TRACE("a playlist of B's songs selected on A");
    const picojson::object made = b_.process->ask("playlist 6 Mix", "playlist");
    std::set<std::string> mix;
    auto songs = made.find("songs");
    ASSERT_TRUE(songs != made.end() && songs->second.is<picojson::array>());
    for (const picojson::value& t : songs->second.get<picojson::array>()) mix.insert(t.to_str());
    ASSERT_EQ(mix.size(), 6u);
    ASSERT_TRUE(wait_until([&] { return as_set(a_.playlist("Mix")) == mix; }, 120s, kAsk))
        << "A's \"Mix\" holds " << a_.playlist("Mix").size() << " songs";
    ASSERT_TRUE(a_.local_in("Mix").empty());
    std::size_t from = a_.process->line_count();
    const auto selected_at = std::chrono::steady_clock::now();
    const picojson::object selection = a_.process->ask("select Mix", "selected");
    const double mix_id = number_of(selection, "id");
    ASSERT_GT(mix_id, 0);

    SCOPED_TRACE("B killed after the first song arrived");
    // The library is read every 20 ms: B goes as soon as one song is in.
    ASSERT_TRUE(
        wait_until([&] { return !a_.local_in("Mix").empty(); }, 60s, std::chrono::milliseconds(20)))
        << "no song of the playlist reached A";
    const double first_after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - selected_at).count();
    b_.process->signal(SIGKILL);
    int status = 0;
    ASSERT_TRUE(b_.process->wait_exit(30s, &status));
    EXPECT_TRUE(has_download_report(a_, from, mix_id, 1))
        << "the playlist was never reported as downloading";
    // A's transfer from B fails; the list halts with the rest queued and
    // the playlist is no longer marked. (Where B sent every song before
    // its kill, as a starved test thread lets it, nothing is left to halt:
    // the message says so.) (A peers reply that still lists B
    // may start the list again: the halt is read from one state line.)
    picojson::object halted;
    ASSERT_TRUE(wait_until(
        [&] {
          halted = downloads_of(a_);
          auto it = halted.find("halted");
          return it != halted.end() && it->second.is<bool>() && it->second.get<bool>();
        },
        60s, kAsk))
        << "A's download list did not halt: " << picojson::value(halted).serialize() << ", "
        << a_.local_in("Mix").size() << " of " << mix.size() << " songs on A";
    const std::set<std::string> arrived = a_.local_in("Mix");
    ASSERT_LT(arrived.size(), mix.size()) << "every song arrived before B was killed";
    std::printf("%zu of %zu songs arrived before B was killed\n", arrived.size(), mix.size());
    EXPECT_EQ(number_of(halted, "queued"), static_cast<double>(mix.size() - arrived.size()));
    EXPECT_EQ(number_of(halted, "in_flight"), 0);
    EXPECT_TRUE(has_download_report(a_, from, mix_id, 0)) << "the playlist stays marked";

    SCOPED_TRACE("B started again");
    from = a_.process->line_count();
    ASSERT_NO_FATAL_FAILURE(start(b_, net_.b, stall));
    const auto restarted_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return a_.local_in("Mix") == mix; }, 60s, kAsk))
        << a_.local_in("Mix").size() << " of the playlist's " << mix.size()
        << " songs on A 60 s after B came back";
    const double rest_after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted_at).count();
    std::printf("first song %.1f s after the selection; the rest %.1f s after B came back\n",
                first_after, rest_after);
    EXPECT_TRUE(wait_until(
        [&] {
          const std::vector<int> states = download_reports(a_, from, mix_id);
          return !states.empty() && states.back() == 0;
        },
        30s, kAsk))
        << "the playlist was not reported done";
    EXPECT_EQ(number_of(downloads_of(a_), "queued"), 0);
    // Each song in A's cache folder under its received name, with B's bytes.
    std::vector<fs::path> received;
    for (const std::string& title : mix) {
      SCOPED_TRACE(title);
      const fs::path file = a_.file_of(title);
      received.push_back(file);
      fs::path original;
      for (int n = 1; n <= b_.songs_made; ++n)
        if (b_.title(n) == title) original = b_.song_file(n);
      ASSERT_FALSE(original.empty());
      EXPECT_EQ(file.parent_path(), a_.cache());
      EXPECT_TRUE(std::regex_match(
          file.filename().string(),
          std::regex("HARMOVANTA[0-9a-f]{32}_" +
                     std::regex_replace(original.filename().string(), std::regex("[.]"), "[.]"))))
          << file.filename();
      const std::string sum = sha256_of(file);
      EXPECT_EQ(sum.size(), 64u);
      EXPECT_EQ(sum, sha256_of(original));
    }

    SCOPED_TRACE("the playlist unselected on A");
    a_.process->ask("unselect Mix", "selected");
    EXPECT_TRUE(wait_until([&] { return a_.local_in("Mix").empty(); }, 60s, kAsk))
        << a_.local_in("Mix").size() << " songs still local";
    EXPECT_EQ(as_set(query(a_.db(), "SELECT song_title FROM songs WHERE song_sp_id IS NOT NULL")),
              b_.local_titles());
    for (const fs::path& file : received) EXPECT_FALSE(fs::exists(file)) << file;

    for (device* d : {&a_, &b_}) {
      d->process->signal(SIGTERM);
      ASSERT_TRUE(d->process->wait_exit(60s, &status)) << d->name << " did not stop";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d->name << ": " << status;
    }
  }
  // The stand-ins and the devices of the stream scenarios, not started: A
  // with one song of its own, B with none yet. The rendezvous stand-in
  // tells the serving device of a new session at once and forgets a device
  // 3 s after its last ping (every second here). The sessions keep their
  // default stall limit: a peer killed mid-stream must reach the user as a
  // dead peer (-1) with the settings users have.
  void prepare_stream_devices() {
    rendezvous_extra_ = {"--immediate-pongs", "--online-window-ms", "3000"};
    web_extra_ = {"--test-hooks"};
    peer_extra_ = {"--events", "--ping-ms", "1000"};
    ASSERT_NO_FATAL_FAILURE(start_servers());
    ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", 1));
    ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", 0));
  }
  void stream_scenario();
  void stream_restart_scenario();
  void restart_scenario();
  void departed_scenario();
  void burst_scenario();
  void hostile_local_scenario();
  void idle_control_scenario();
  void start_three_song_pair(std::uint16_t a_port, std::uint16_t b_port);

  testing::temp_dir dir_;
  network net_;
  // Further arguments of the servers and the devices.
  std::vector<std::string> rendezvous_extra_, web_extra_, peer_extra_;
  std::unique_ptr<child> rendezvous_, web_;
  std::string rendezvous_address_, service_url_;
  std::vector<std::uint16_t> rendezvous_ports_;
  std::string control_path_;
  device a_, b_, c_;
};

TEST_F(SyncEndToEnd, TwoDevicesOnLoopback) { scenario(); }

TEST_F(SyncEndToEnd, SelectedPlaylistArrivesFromThePeer) { download_scenario(); }

// Run by scripts/netns-nat-test --exec, which names the namespaces.
TEST_F(SyncEndToEnd, TwoDevicesBehindTwoNats) {
  const char* wan = std::getenv("HV_NETNS_WAN");
  const char* ip = std::getenv("HV_NETNS_WAN_IP");
  const char* a = std::getenv("HV_NETNS_A");
  const char* b = std::getenv("HV_NETNS_B");
  if (wan == nullptr || ip == nullptr || a == nullptr || b == nullptr)
    GTEST_SKIP() << "run through scripts/netns-nat-test --exec, which makes the namespaces";
  net_.server_ip = ip;
  net_.wan = {"ip", "netns", "exec", wan};
  net_.a = {"ip", "netns", "exec", a};
  net_.b = {"ip", "netns", "exec", b};
  scenario();
}

// ---- a song that only the other device holds, streamed

// The "event" lines of a device from its `from`-th line on that carry
// `kind`: (t, value).
std::vector<std::pair<double, double>> events_of(child& process, const std::string& kind,
                                                 size_t from) {
  std::vector<std::pair<double, double>> out;
  for (const std::string& line : process.lines(from)) {
    if (line.compare(0, 6, "event ") != 0) continue;
    picojson::value v;
    if (!parse_json(line.substr(6), v) || !v.is<picojson::object>()) continue;
    const picojson::object& o = v.get<picojson::object>();
    if (o.count(kind) == 0) continue;
    out.emplace_back(number_of(o, "t"), number_of(o, kind.c_str()));
  }
  return out;
}

int count_events(child& process, const std::string& kind, double value, size_t from) {
  int n = 0;
  for (const auto& e : events_of(process, kind, from)) n += e.second == value ? 1 : 0;
  return n;
}

// The cache file of a stream of the song file `file_name`: "HARMOVANTA",
// 32 hexadecimal digits, "_" and the file name.
fs::path stream_cache_file(const device& d, const std::string& file_name) {
  boost::system::error_code ec;
  const std::string tail = "_" + file_name;
  for (fs::directory_iterator it(d.cache(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, 10, "HARMOVANTA") == 0 && name.size() == 10 + 32 + tail.size() &&
        name.compare(42, std::string::npos, tail) == 0)
      return it->path();
  }
  return fs::path();
}

std::uintmax_t size_of(const fs::path& file) {
  boost::system::error_code ec;
  const std::uintmax_t n = file.empty() ? 0 : fs::file_size(file, ec);
  return ec ? 0 : n;
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t append_text(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// How many calls of `user_id` the web stand-in has logged (its test hook's
// request log): those of `method`, or all when it is empty; -1 when the
// log cannot be read.
int service_calls(const std::string& service_url, const std::string& user_id,
                  const std::string& method) {
  std::string body;
  CURL* curl = curl_easy_init();
  const std::string url = service_url + "/test/requests";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  picojson::value log;
  if (result != CURLE_OK || !parse_json(body, log) || !log.is<picojson::array>()) return -1;
  int n = 0;
  for (const picojson::value& r : log.get<picojson::array>()) {
    if (!r.is<picojson::object>() || r.get("path").to_str() != "/service.php") continue;
    picojson::value call;
    if (!parse_json(r.get("body").to_str(), call) || !call.is<picojson::object>()) continue;
    if ((method.empty() || call.get("method").to_str() == method) &&
        call.get("params").get("userId").to_str() == user_id)
      ++n;
  }
  return n;
}

int peer_lookups(const std::string& service_url, const std::string& user_id) {
  return service_calls(service_url, user_id, "get_account_online_peers");
}

// Stereo 16-bit samples that differ from frame to frame and from song to
// song (`song`).
std::vector<std::int16_t> song_samples(size_t frames, int song) {
  std::vector<std::int16_t> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(1 + (i + 7919 * song) % 30000);
    s[2 * i + 1] = static_cast<std::int16_t>(-1 - static_cast<int>((i / 30000 + song) % 1000));
  }
  return s;
}

// A's sound: the ALSA file device of the test (both devices inherit it;
// only A plays). Songs of three minutes, so that a stream takes long
// enough on loopback for B to be frozen while it arrives.
void SyncEndToEnd::stream_scenario() {
  constexpr int kRate = 44100;
  constexpr size_t kFrames = kRate * 180;
  constexpr std::uintmax_t kFrozenAt = 2 * 1024 * 1024;
  testing::alsa_test_device sound;
  sound.use_file();
  ASSERT_NO_FATAL_FAILURE(prepare_stream_devices());
  std::vector<std::int16_t> first_song;
  for (int n = 1; n <= 3; ++n) {
    std::vector<std::int16_t> samples = song_samples(kFrames, n);
    testing::write_pcm_wav((b_.music() / ("Bravo Long " + std::to_string(n) + ".wav")).string(),
                           kRate, 2, samples);
    if (n == 1) first_song = std::move(samples);
  }
  const std::uintmax_t total = size_of(b_.music() / "Bravo Long 1.wav");
  ASSERT_GT(total, kFrames * 4);
  ASSERT_NO_FATAL_FAILURE(start(a_, net_.a));
  ASSERT_NO_FATAL_FAILURE(start(b_, net_.b));
  const std::set<std::string> longs = {"Bravo Long 1", "Bravo Long 2", "Bravo Long 3"};
  ASSERT_TRUE(wait_until([&] { return a_.remote_titles() == longs; }, 90s, kAsk))
      << "A holds " << a_.remote_titles().size() << " of B's 3 songs";

  // Waits until A's cache file of `file_name` has `bytes`, then freezes B
  // (SIGSTOP) and answers the file; B is frozen before the whole song came.
  auto freeze_b_while_it_arrives = [&](const std::string& file_name) {
    fs::path cached;
    EXPECT_TRUE(wait_until(
        [&] {
          cached = stream_cache_file(a_, file_name);
          return size_of(cached) >= kFrozenAt;
        },
        60s, std::chrono::milliseconds(1)))
        << "no stream of " << file_name << " on A";
    b_.process->signal(SIGSTOP);
    EXPECT_LT(size_of(cached), total) << "the whole song came before B could be frozen";
    return cached;
  };

  SCOPED_TRACE("1. a song held only by B plays on A while it arrives");
  size_t from = a_.process->line_count();
  picojson::object play = a_.process->ask("play Bravo Long 1", "play");
  ASSERT_TRUE(play["remote"].is<bool>() && play["remote"].get<bool>());
  const fs::path cached = freeze_b_while_it_arrives("Bravo Long 1.wav");
  ASSERT_FALSE(cached.empty());
  // A plays what has come while B is held: held no longer than 2 s, well
  // within the session's stall limit and the rendezvous stand-in's online
  // window, so that the stream goes on once B does.
  wait_until(
      [&] {
        return count_events(*a_.process, "playing", 1, from) == 1 &&
               !testing::without_silent_frames(sound.captured(), 2).empty();
      },
      2s, std::chrono::milliseconds(20));
  const std::uintmax_t arrived = size_of(cached);
  const int completions_while_frozen = count_events(*a_.process, "stream", 0, from);
  b_.process->signal(SIGCONT);
  EXPECT_LT(arrived, total);
  EXPECT_EQ(completions_while_frozen, 0);
  EXPECT_EQ(count_events(*a_.process, "stream", 1, from), 1);
  // Five seconds of sound, equal to the song's first five.
  const size_t five_seconds = static_cast<size_t>(kRate) * 2 * 5;
  std::vector<std::int16_t> played;
  ASSERT_TRUE(wait_until(
      [&] {
        played = testing::without_silent_frames(sound.captured(), 2);
        return played.size() >= five_seconds;
      },
      60s, std::chrono::milliseconds(20)))
      << "A played " << played.size() / 2 << " frames of the stream";
  EXPECT_TRUE(std::equal(first_song.begin(), first_song.begin() + five_seconds, played.begin()))
      << "the first 5 s of A's sound differ from the song";
  // The rest arrives; the song becomes A's own, in its cache folder.
  ASSERT_TRUE(
      wait_until([&] { return count_events(*a_.process, "stream", 0, from) == 1; }, 60s, kAsk))
      << "the stream did not complete";
  ASSERT_TRUE(
      wait_until([&] { return count_events(*a_.process, "got_song", 0, from) == 1; }, 60s, kAsk));
  EXPECT_EQ(query(a_.db(),
                  "SELECT song_filename FROM songs WHERE song_title = 'Bravo Long 1' "
                  "AND song_sp_id IS NULL"),
            std::vector<std::string>{cached.string()});
  EXPECT_TRUE(bytes_of(cached) == bytes_of(b_.music() / "Bravo Long 1.wav"))
      << "A's copy differs from B's file";
  // The seek bar's stripes: the received bytes grow to the whole song;
  // the song started playing before they were all there.
  const auto received = events_of(*a_.process, "received", from);
  ASSERT_GE(received.size(), 2u);
  const auto playing = events_of(*a_.process, "playing", from);
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_LT(playing[0].first, received.back().first) << "A played only once all had come";
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end(),
                             [](const auto& x, const auto& y) { return x.second < y.second; }));
  EXPECT_EQ(received.back().second, static_cast<double>(total));

  SCOPED_TRACE("2. skipping to another song mid-stream");
  const std::vector<std::string> ids =
      query(b_.db(),
            "SELECT song_server_id || '*h' || song_content_hash FROM songs WHERE song_title = "
            "'Bravo Long 2'");
  ASSERT_EQ(ids.size(), 1u);
  const std::string rid = "s*si" + ids[0];
  from = a_.process->line_count();
  a_.process->ask("play Bravo Long 2", "play");
  const fs::path second = freeze_b_while_it_arrives("Bravo Long 2.wav");
  ASSERT_FALSE(second.empty());
  const std::uintmax_t b_log_at = size_of(dir_.file("Bravo.log"));
  a_.process->ask("play " + a_.title(1), "play");
  EXPECT_TRUE(wait_until([&] { return !fs::exists(second); }, 30s, kAsk))
      << "A keeps the cache file of the skipped stream";
  EXPECT_TRUE(
      wait_until([&] { return count_events(*a_.process, "stream", -2, from) == 1; }, 30s, kAsk));
  b_.process->signal(SIGCONT);
  // B ends its side of the session.
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string log = bytes_of(dir_.file("Bravo.log")).substr(b_log_at);
        const size_t end = log.find("feeder finished cb");
        return end != std::string::npos &&
               log.find("   resource id = " + rid, end) != std::string::npos;
      },
      60s, kAsk))
      << "B did not log the end of its session for " << rid;

  SCOPED_TRACE("3. B killed mid-stream");
  from = a_.process->line_count();
  a_.process->ask("play Bravo Long 3", "play");
  const fs::path third = freeze_b_while_it_arrives("Bravo Long 3.wav");
  ASSERT_FALSE(third.empty());
  const int lookups_before = peer_lookups(service_url_, a_.user_id);
  ASSERT_GE(lookups_before, 1);
  b_.process->signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(b_.process->wait_exit(30s, &status));
  ASSERT_TRUE(
      wait_until([&] { return count_events(*a_.process, "stream", -1, from) >= 1; }, 120s, kAsk))
      << "A did not give the stream up";
  EXPECT_TRUE(wait_until([&] { return !fs::exists(third); }, 30s, kAsk))
      << "A keeps the cache file of the failed stream";
  // The sync timer may ask for the peers too: those look-ups are allowed.
  const int timer_lookups = count_events(*a_.process, "timer", 0, from);
  EXPECT_LE(peer_lookups(service_url_, a_.user_id) - lookups_before, 3 + timer_lookups);
  EXPECT_EQ(count_events(*a_.process, "stream", -1, from), 1);
  EXPECT_EQ(count_events(*a_.process, "stream", -2, from), 0);
  EXPECT_FALSE(a_.process->ask("state", "state").empty());

  a_.process->signal(SIGTERM);
  ASSERT_TRUE(a_.process->wait_exit(60s, &status)) << "A did not stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SyncEndToEnd, AStreamPlaysWhileItArrives) { stream_scenario(); }

// ---- a stream ended and chosen again at once

// A song whose tone steps up every second, step i at 300 + 100 i Hz (a
// sine on the left, its cosine on the right, over a faint noise), so that
// where a song played is read from its sound in every format.
std::vector<std::int16_t> stepped_tone(int seconds, unsigned seed) {
  constexpr int kRate = 44100;
  std::vector<std::int16_t> s(static_cast<size_t>(kRate) * seconds * 2);
  std::uint32_t noise = seed * 2654435761u + 1;
  double phase = 0;
  for (size_t i = 0; i < s.size() / 2; ++i) {
    const double hz = 300 + 100 * static_cast<double>(i / kRate);
    phase += 2 * M_PI * hz / kRate;
    noise = noise * 1664525u + 1013904223u;
    const int jitter = static_cast<int>(noise >> 25) - 64;
    s[2 * i] = static_cast<std::int16_t>(12000 * std::sin(phase) + jitter);
    s[2 * i + 1] = static_cast<std::int16_t>(12000 * std::cos(phase) - jitter);
  }
  return s;
}

// The steady tones of `samples` (interleaved stereo 16-bit) in the order
// heard: the zero crossings of the left channel in windows of 2205
// frames (1/20 s at 44.1 kHz), gathered into runs of windows within 4
// crossings of their run's mean; runs shorter than 5 windows (a change of
// tone inside a window) are left out. Each run: (its mean crossings, its
// windows).
std::vector<std::pair<double, int>> tone_runs(const std::vector<std::int16_t>& samples) {
  constexpr size_t kWindow = 2205;
  std::vector<std::pair<double, int>> runs;
  int run_windows = 0;
  double run_sum = 0;
  auto close_run = [&] {
    if (run_windows >= 5) runs.emplace_back(run_sum / run_windows, run_windows);
  };
  for (size_t at = 0; (at + kWindow) * 2 <= samples.size(); at += kWindow) {
    int crossings = 0;
    for (size_t i = at + 1; i < at + kWindow; ++i)
      crossings += (samples[2 * (i - 1)] < 0) != (samples[2 * i] < 0) ? 1 : 0;
    if (run_windows > 0 && std::abs(crossings - run_sum / run_windows) <= 4) {
      ++run_windows;
      run_sum += crossings;
      continue;
    }
    close_run();
    run_sum = crossings;
    run_windows = 1;
  }
  close_run();
  return runs;
}

// Whether the sound ends with a whole stepped_tone song of `seconds`: its
// last `seconds` tones begin at the lowest, rise one step at a time and
// each lasts about a second (at 44.1 or 48 kHz: 30 or 27.6 crossings at
// first, steps of 10 or 9.2, 20 or 21.8 windows).
bool ends_with_whole_song(const std::vector<std::pair<double, int>>& runs, int seconds) {
  if (runs.size() < static_cast<size_t>(seconds)) return false;
  const size_t first = runs.size() - static_cast<size_t>(seconds);
  if (runs[first].first < 25 || runs[first].first > 33) return false;
  for (size_t i = first; i < runs.size(); ++i) {
    if (runs[i].second < 15 || runs[i].second > 26) return false;
    if (i > first) {
      const double step = runs[i].first - runs[i - 1].first;
      if (step < 7 || step > 13) return false;
    }
  }
  return true;
}

// How B's songs are encoded, in turn: each format a user plays.
struct song_format {
  const char* name;
  const char* extension;
  const char* ffmpeg;  // encoder arguments; null: written as WAV
};
constexpr song_format kRestartFormats[] = {
    {"WAV", "wav", nullptr},
    {"FLAC", "flac", "-c:a flac"},
    {"MP3 CBR", "mp3", "-c:a libmp3lame -b:a 320k"},
    {"MP3 VBR", "mp3", "-c:a libmp3lame -q:a 0"},
    {"Ogg Vorbis", "ogg", "-c:a libvorbis -q:a 8"},
    {"Opus", "ogg", "-c:a libopus -b:a 256k -f ogg"},
    {"M4A", "m4a", "-c:a aac -b:a 256k"},
};

// A song of B's for the restart scenario: the stepped tone in `format`,
// tagged with `title`, under an ordinary file name or under the name of a
// song B received from a device ("HARMOVANTA", 32 hexadecimal digits, "_").
fs::path make_stepped_song(const device& d, const std::string& title, const song_format& format,
                           bool received_name, int seconds, unsigned seed) {
  char word[48];
  std::snprintf(word, sizeof word, "HARMOVANTA%08x%024d_", seed * 2654435761u, 0);
  const fs::path file = d.music() / ((received_name ? word : "") + title + "." + format.extension);
  const fs::path wav = d.home / ("tone" + std::to_string(seed) + ".wav");
  testing::write_pcm_wav(format.ffmpeg == nullptr ? file.string() : wav.string(), 44100, 2,
                         stepped_tone(seconds, seed));
  if (format.ffmpeg != nullptr) {
    const std::string encode = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" +
                               wav.string() + "' " + format.ffmpeg + " '" + file.string() + "'";
    EXPECT_EQ(std::system(encode.c_str()), 0) << encode;
    fs::remove(wav);
  }
  testing::generic_tags tags;
  tags.title = title;
  tags.artist = d.name + " Artist";
  tags.album = d.name + " Restarts";
  testing::write_generic_tags(file.string(), tags);
  return file;
}

// The user ends a song's stream and chooses the song again, twice, at
// once; each time, the streamed song plays to its end from a cache file of
// its own that becomes the song's file, or the user is told that it could
// not be played. 20 songs of B's, in every format, half of them under the
// name of a song B received from a device (the name a stream's cache file
// was once given whole). Each stream is held with B frozen (SIGSTOP) while
// it arrives, and the user's choices come within 0.3 s, in three ways: the
// song chosen twice more; another song, the song, another, the song; the
// song chosen again once its new stream is ready.
void SyncEndToEnd::stream_restart_scenario() {
  constexpr int kSongs = 20;
  constexpr int kSeconds = 20;
  testing::alsa_test_device sound;
  sound.use_file();
  ASSERT_NO_FATAL_FAILURE(prepare_stream_devices());
  std::vector<std::string> titles;
  std::vector<fs::path> files;
  for (int n = 0; n < kSongs; ++n) {
    char title[32];
    std::snprintf(title, sizeof title, "Bravo Restart %02d", n + 1);
    titles.push_back(title);
    const song_format& format = kRestartFormats[n % std::size(kRestartFormats)];
    files.push_back(
        make_stepped_song(b_, title, format, n % 2 == 1, kSeconds, static_cast<unsigned>(n + 1)));
    ASSERT_FALSE(HasFailure()) << format.name;
  }
  ASSERT_NO_FATAL_FAILURE(start(a_, net_.a));
  ASSERT_NO_FATAL_FAILURE(start(b_, net_.b));
  const std::set<std::string> expected(titles.begin(), titles.end());
  ASSERT_TRUE(wait_until([&] { return a_.remote_titles() == expected; }, 90s, kAsk))
      << "A holds " << a_.remote_titles().size() << " of B's " << kSongs << " songs";
  const std::string local = a_.title(1);
  const fs::path capture = sound.capture_path();

  int played = 0, unplayable = 0, held_mid_way = 0, whole_copies = 0;
  for (int n = 0; n < kSongs; ++n) {
    const std::string& title = titles[n];
    const song_format& format = kRestartFormats[n % std::size(kRestartFormats)];
    SCOPED_TRACE(title + " (" + format.name + ", " + files[n].filename().string() + ")");
    // The sound of this song's plays only (the file device starts the file
    // again at each open of the output; a write after this lands past a
    // hole of silence).
    boost::system::error_code ignored;
    fs::resize_file(capture, 0, ignored);
    const size_t from = a_.process->line_count();
    const std::string tail = "_" + title + "." + format.extension;
    auto cache_files = [&] {
      std::vector<fs::path> found;
      boost::system::error_code ec;
      for (fs::directory_iterator it(a_.cache(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
          found.push_back(it->path());
      }
      return found;
    };
    picojson::object play = a_.process->ask("play " + title, "play");
    ASSERT_TRUE(play["remote"].is<bool>() && play["remote"].get<bool>());
    // B is frozen while the stream arrives.
    ASSERT_TRUE(wait_until(
        [&] {
          for (const fs::path& file : cache_files())
            if (size_of(file) > 0) return true;
          return false;
        },
        60s, std::chrono::milliseconds(1)))
        << "no stream of " << title << " on A";
    b_.process->signal(SIGSTOP);
    std::uintmax_t arrived = 0;
    for (const fs::path& file : cache_files()) arrived = std::max(arrived, size_of(file));
    if (arrived < size_of(files[n])) ++held_mid_way;
    // The user's choices, within 0.3 s.
    const auto burst_at = std::chrono::steady_clock::now();
    switch (n % 3) {
      case 0:
        a_.process->ask("play " + title, "play");
        a_.process->ask("play " + title, "play");
        break;
      case 1:
        a_.process->ask("play " + local, "play");
        a_.process->ask("play " + title, "play");
        a_.process->ask("play " + local, "play");
        a_.process->ask("play " + title, "play");
        break;
      case 2: {
        const size_t before = a_.process->line_count();
        a_.process->ask("play " + title, "play");
        wait_until([&] { return count_events(*a_.process, "stream", 1, before) >= 1; }, 300ms,
                   std::chrono::milliseconds(1));
        a_.process->ask("play " + title, "play");
        break;
      }
    }
    const double burst_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burst_at)
            .count();
    b_.process->signal(SIGCONT);
    // The song plays to its end, or the user is told it could not be
    // played.
    bool whole = false, told = false;
    wait_until(
        [&] {
          told = count_events(*a_.process, "unplayable", 1, from) > 0;
          whole = ends_with_whole_song(
              tone_runs(testing::without_silent_frames(sound.captured(), 2)), kSeconds);
          return told || whole;
        },
        30s, kAsk);
    if (told) {
      ++unplayable;
      continue;
    }
    // The song's own file: the stream's cache file, with B's bytes; no
    // stream that ended before it was whole leaves its file behind (a
    // stream that also came whole, the song chosen again just as an
    // earlier stream completed, leaves a whole copy). The next song is
    // tried whatever this one did, so that a run counts its faults.
    std::string fault;
    if (!whole) {
      fault = "the song did not play to its end and the user was not told";
    } else if (!wait_until([&] { return count_events(*a_.process, "got_song", 0, from) >= 1; }, 30s,
                           kAsk)) {
      fault = "the song did not become A's";
    } else {
      const std::vector<std::string> kept = query(
          a_.db(),
          {"SELECT song_filename FROM songs WHERE song_title = ? AND song_sp_id IS NULL", {title}});
      if (kept.size() != 1) {
        fault = "A holds " + std::to_string(kept.size()) + " local rows of the song";
      } else if (fs::path(kept[0]).parent_path() != a_.cache() ||
                 bytes_of(kept[0]) != bytes_of(files[n])) {
        fault = "A's file " + kept[0] + " is not B's song";
      } else {
        const std::string song = bytes_of(files[n]);
        const bool only_whole = wait_until(
            [&] {
              for (const fs::path& file : cache_files())
                if (bytes_of(file) != song) return false;
              return true;
            },
            30s, kAsk);
        if (!only_whole) fault = "a stream left a part of the song in A's cache";
        whole_copies += static_cast<int>(cache_files().size()) - 1;
      }
    }
    EXPECT_EQ(fault, "") << "(the choices took " << burst_ms << " ms)";
    if (fault.empty()) ++played;
  }
  std::printf(
      "%d songs played to their end, %d reported unplayable, %d of %d held mid-way, %d whole "
      "copies of a song streamed twice\n",
      played, unplayable, held_mid_way, kSongs, whole_copies);
  EXPECT_EQ(played + unplayable, kSongs);
  // Every stream let go of A's download list, which each paused.
  EXPECT_TRUE(wait_until(
      [&] {
        const picojson::object state = a_.process->ask("state", "state");
        auto downloads = state.find("downloads");
        return downloads != state.end() && downloads->second.is<picojson::object>() &&
               downloads->second.get("active").is<bool>() &&
               downloads->second.get("active").get<bool>();
      },
      30s, kAsk))
      << "A's download list stays paused";

  int status = 0;
  a_.process->signal(SIGTERM);
  ASSERT_TRUE(a_.process->wait_exit(60s, &status)) << "A did not stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SyncEndToEnd, AStreamChosenAgainAtOncePlaysFromItsOwnFile) { stream_restart_scenario(); }

// The web stand-in restarted between two runs of a device, as `make run`
// starts it (its state in a database file): the second run keeps the
// login, the songs' server ids, the fingerprint uploads and the identify
// history, and the service's first replies wipe nothing.
void SyncEndToEnd::restart_scenario() {
  constexpr int kSongs = 6;
  web_extra_ = {"--test-hooks", "--db", dir_.file("webservice.sqlite")};
  peer_extra_ = {"--events"};
  ASSERT_NO_FATAL_FAILURE(start_servers());
  ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", kSongs));
  ASSERT_NO_FATAL_FAILURE(start(a_, {}));
  const std::string server_ids =
      "SELECT song_title || ' ' || ifnull(song_server_id, '-') FROM songs ORDER BY song_title";
  const std::string uploads = "SELECT su_song_id || ' ' || su_type FROM song_uploads ORDER BY 1";
  // The songs registered and asked for their fingerprints.
  ASSERT_TRUE(wait_until(
      [&] {
        return query(a_.db(), "SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL") ==
                   std::vector<std::string>{std::to_string(kSongs)} &&
               query(a_.db(), uploads).size() == static_cast<size_t>(kSongs);
      },
      90s, kAsk))
      << query(a_.db(), "SELECT COUNT(*) FROM songs WHERE song_server_id NOTNULL")[0]
      << " songs with server ids, " << query(a_.db(), uploads).size() << " uploads";
  int status = 0;
  a_.process->send("quit");
  ASSERT_TRUE(a_.process->wait_exit(60s, &status)) << "A did not stop";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A song identified meanwhile: one row of the Identify tab's history.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(a_.db().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO recognized_songs (rs_server_id, rs_title, rs_date) "
                           "SELECT song_server_id, song_title, 1 FROM songs LIMIT 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::vector<std::string> ids_before = query(a_.db(), server_ids);
  const std::vector<std::string> uploads_before = query(a_.db(), uploads);
  const std::vector<std::string> history = query(a_.db(), "SELECT * FROM recognized_songs");
  const std::string user_id = a_.user_id;
  ASSERT_EQ(history.size(), 1u);

  // The stand-in killed and started again on the same database.
  ASSERT_NO_FATAL_FAILURE(start_web());
  ASSERT_EQ(service_calls(service_url_, user_id, ""), 0);
  const size_t log_from = bytes_of(dir_.file("Alpha.log")).size();
  ASSERT_NO_FATAL_FAILURE(start(a_, {}));
  EXPECT_EQ(a_.user_id, user_id) << "A logged in again as a new device";
  // The restarted service has had A's first requests, and a sync round's
  // look-up of the online peers.
  const size_t from = a_.process->line_count();
  a_.process->send("sync");
  EXPECT_TRUE(wait_until(
      [&] {
        return count_events(*a_.process, "timer", 0, from) >= 1 &&
               service_calls(service_url_, user_id, "get_account_online_peers") >= 1 &&
               service_calls(service_url_, user_id, "") >= 3;
      },
      60s, kAsk))
      << service_calls(service_url_, user_id, "") << " calls of A's after the restart";
  const picojson::object state = a_.process->ask("state", "state");
  EXPECT_EQ(text_of(state, "user_id"), user_id);
  auto logged_in = state.find("logged_in");
  EXPECT_TRUE(logged_in != state.end() && logged_in->second.is<bool>() &&
              logged_in->second.get<bool>())
      << "A is no longer logged in";
  EXPECT_EQ(query(a_.db(), server_ids), ids_before);
  EXPECT_EQ(query(a_.db(), uploads), uploads_before);
  EXPECT_EQ(query(a_.db(), "SELECT * FROM recognized_songs"), history);
  EXPECT_EQ(bytes_of(dir_.file("Alpha.log")).find("the account was forgotten", log_from),
            std::string::npos)
      << "A forgot its account after the restart";
  a_.process->send("quit");
  ASSERT_TRUE(a_.process->wait_exit(60s, &status)) << "A did not stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SyncEndToEnd, AServiceRestartKeepsTheDevicesOnlineState) { restart_scenario(); }

// ---- a device quits while the others sync

std::set<std::string> ids_in(const picojson::object& state, const char* key) {
  std::set<std::string> ids;
  auto it = state.find(key);
  if (it == state.end() || !it->second.is<picojson::array>()) return ids;
  for (const picojson::value& id : it->second.get<picojson::array>())
    if (id.is<std::string>()) ids.insert(id.get<std::string>());
  return ids;
}

// Three devices of one account; C quits. A's next round still finds C
// listed online and punches a hole to it, which C no longer answers; while
// that goes on, B's new playlist reaches A with the user's next sync at
// once (a round is not held back by a transfer with another device). The
// punch to C ends as "offline", not as a failed sync, and C leaves the
// online list within a few seconds of its last ping rather than the
// rendezvous servers' 30 s.
void SyncEndToEnd::departed_scenario() {
  peer_extra_ = {"--events"};
  ASSERT_NO_FATAL_FAILURE(start_servers());
  ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", 2));
  ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", 2));
  ASSERT_NO_FATAL_FAILURE(make_device(c_, "Charlie", 2));
  // A and B ping every second; C every 5 s, so that it is still listed
  // online when A's round starts right after it quit.
  ASSERT_NO_FATAL_FAILURE(start(a_, {}, {"--ping-ms", "1000"}));
  ASSERT_NO_FATAL_FAILURE(start(b_, {}, {"--ping-ms", "1000"}));
  ASSERT_NO_FATAL_FAILURE(start(c_, {}, {"--ping-ms", "5000"}));
  const auto holds_the_others = [&](device& d) {
    std::set<std::string> others;
    for (device* o : {&a_, &b_, &c_}) {
      if (o == &d) continue;
      const std::set<std::string> titles = o->local_titles();
      others.insert(titles.begin(), titles.end());
    }
    return d.remote_titles() == others;
  };
  ASSERT_TRUE(wait_until(
      [&] { return holds_the_others(a_) && holds_the_others(b_) && holds_the_others(c_); }, 180s,
      kAsk))
      << "A holds " << a_.remote_titles().size() << ", B " << b_.remote_titles().size() << ", C "
      << c_.remote_titles().size() << " of the others' 4 songs";
  // No round in flight before C goes.
  for (device* d : {&a_, &b_})
    ASSERT_TRUE(wait_until(
        [&] { return number_of(d->process->ask("state", "state"), "sessions") == 0; }, 60s, kAsk));

  SCOPED_TRACE("C quits; A's round still finds it listed and punches for it");
  int status = 0;
  c_.process->send("quit");
  ASSERT_TRUE(c_.process->wait_exit(60s, &status)) << "C did not stop";
  const auto quit_at = std::chrono::steady_clock::now();
  const size_t from = a_.process->line_count();
  a_.process->send("sync");
  const std::set<std::string> only_c = {c_.user_id};
  ASSERT_TRUE(wait_until(
      [&] { return ids_in(a_.process->ask("state", "state"), "sessions_with") == only_c; }, 30s,
      kAsk))
      << "A's round did not go on with C alone in flight";

  SCOPED_TRACE("B's new playlist reaches A while A still punches for C");
  const picojson::object made = b_.process->ask("playlist 2 After C", "playlist");
  ASSERT_FALSE(made.empty());
  a_.process->send("sync");
  ASSERT_TRUE(wait_until([&] { return a_.playlist("After C").size() == 2; }, 60s, kAsk))
      << "B's playlist did not reach A";
  EXPECT_EQ(ids_in(a_.process->ask("state", "state"), "sessions_with"), only_c)
      << "B's playlist reached A only once the punch for C was over";

  SCOPED_TRACE("the punch for C ends as offline");
  ASSERT_TRUE(wait_until(
      [&] { return number_of(a_.process->ask("state", "state"), "sessions") == 0; }, 60s, kAsk));
  EXPECT_EQ(count_events(*a_.process, "sync", -1, from), 0) << "A reported a failed sync";
  EXPECT_EQ(ids_in(a_.process->ask("state", "state"), "online").count(c_.user_id), 0u);

  SCOPED_TRACE("C leaves the online list within a few seconds");
  // B's rounds ask for the online devices; C's last ping was at most 5 s
  // before it quit.
  EXPECT_TRUE(wait_until(
      [&] {
        b_.process->send("sync");
        return ids_in(b_.process->ask("state", "state"), "online").count(c_.user_id) == 0;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::seconds(15) - (std::chrono::steady_clock::now() - quit_at)),
      std::chrono::milliseconds(1000)))
      << "B still lists C online "
      << std::chrono::duration<double>(std::chrono::steady_clock::now() - quit_at).count()
      << " s after it quit";

  for (device* d : {&a_, &b_}) {
    d->process->send("quit");
    ASSERT_TRUE(d->process->wait_exit(60s, &status)) << d->name << " did not stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d->name << ": " << status;
  }
}

TEST_F(SyncEndToEnd, ARoundStartsAtOnceWhileADepartedPeerIsPunched) { departed_scenario(); }

}  // namespace
}  // namespace core2

namespace core2 {
namespace {

// ---- a burst of datagrams and a lost wake-up

// A UDP port that was free a moment ago (0 when none could be had).
std::uint16_t free_udp_port() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t size = sizeof a;
  std::uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Datagrams sent to 127.0.0.1:`port` as fast as one thread can, at most
// `count` of them and for at most `limit`: 64 bytes that ENet discards (a
// compressed header from no peer, and the device's host has no
// decompressor). The destructor waits for the burst's end.
class udp_burst {
 public:
  udp_burst(std::uint16_t port, long count, std::chrono::milliseconds limit)
      : _thread([=] { send_all(port, count, limit); }) {}
  ~udp_burst() { _thread.join(); }
  udp_burst(const udp_burst&) = delete;
  udp_burst& operator=(const udp_burst&) = delete;

 private:
  static void send_all(std::uint16_t port, long count, std::chrono::milliseconds limit) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<unsigned char> junk(64, 0xff);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (long sent = 0; sent < count; ++sent) {
      if (sent % 1000 == 0 && std::chrono::steady_clock::now() >= until) break;
      sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    close(fd);
  }
  std::thread _thread;
};

// Starts both servers and A and B with three songs each, on the
// peer-to-peer ports `a_port` and `b_port` (0: one the device chooses), and
// waits until both hold the same songs and count no transfer.
void SyncEndToEnd::start_three_song_pair(std::uint16_t a_port, std::uint16_t b_port) {
  ASSERT_NO_FATAL_FAILURE(start_servers());
  ASSERT_NO_FATAL_FAILURE(make_device(a_, "Alpha", 3));
  ASSERT_NO_FATAL_FAILURE(make_device(b_, "Bravo", 3));
  for (auto [d, port] : {std::make_pair(&a_, a_port), std::make_pair(&b_, b_port)}) {
    std::vector<std::string> extra;
    if (port != 0) extra = {"--p2p-port", std::to_string(port)};
    ASSERT_NO_FATAL_FAILURE(start(*d, {}, extra));
  }
  ASSERT_TRUE(wait_until([&] { return same_songs(); }, 90s, kAsk))
      << "A holds " << a_.remote_titles().size() << " of B's 3 songs";
  for (device* d : {&a_, &b_})
    ASSERT_TRUE(wait_until(
        [&] { return number_of(d->process->ask("state", "state"), "sessions") == 0; }, 60s, kAsk))
        << d->name << " still counts transfers";
}

// A burst of datagrams at A's peer-to-peer port while A starts a round,
// and the wake-up A's loop is given then lost, as a wake-up datagram was
// when such a burst filled the socket's receive buffer: the round still
// brings B's new song, and so does each round after it (one lost wake-up
// used to leave every later transfer one post late, or failing, until the
// program restarted).
void SyncEndToEnd::burst_scenario() {
  const std::uint16_t a_port = free_udp_port();
  ASSERT_NE(a_port, 0);
  ASSERT_NO_FATAL_FAILURE(start_three_song_pair(a_port, 0));

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    b_.make_song(3 + round);
    ASSERT_NO_FATAL_FAILURE(rescan(b_));
    const std::string song = b_.title(3 + round);
    if (round == 1) {
      const picojson::object done = a_.process->ask("lose-wakeups 1", "done");
      auto ok = done.find("ok");
      ASSERT_TRUE(ok != done.end() && ok->second.is<bool>() && ok->second.get<bool>());
      const std::uint64_t dropped = testing::udp_drops(a_port);
      {
        // At most 200,000 datagrams in at most 3 s, on loopback.
        udp_burst burst(a_port, 200000, 3s);
        a_.process->send("sync");
      }
      std::printf("the burst: %llu datagrams dropped by A's full receive buffer\n",
                  static_cast<unsigned long long>(testing::udp_drops(a_port) - dropped));
    } else {
      a_.process->send("sync");
    }
    ASSERT_TRUE(wait_until([&] { return a_.remote_titles().count(song) == 1; }, 60s, kAsk))
        << song << " did not reach A";
  }

  int status = 0;
  for (device* d : {&a_, &b_}) {
    d->process->send("quit");
    ASSERT_TRUE(d->process->wait_exit(60s, &status)) << d->name << " did not stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d->name << ": " << status;
  }
}

TEST_F(SyncEndToEnd, RoundsCompleteAfterABurstAndALostWakeUp) { burst_scenario(); }

// The datagrams that once carried a program's orders to its own p2p loop,
// as any local program can send them from 127.0.0.1: stop, request,
// terminate (of a session id of zeros), set offset, resume feeder.
std::vector<std::vector<unsigned char>> old_order_datagrams() {
  auto datagram = [](unsigned char type, size_t size) {
    std::vector<unsigned char> d(size, 0);
    d[3] = type;
    return d;
  };
  return {datagram(4, 4), datagram(5, 4), datagram(8, 36), datagram(10, 296), datagram(11, 36)};
}

// PONGs spoofed from the rendezvous servers' addresses (a raw socket forges
// the source) to 127.0.0.1:`to`, `per_second` of them, each of a session
// and a peer of its own that name 127.0.0.1:10 (nothing listens on ports
// 1-20 here), until destroyed.
class pong_spoofer {
 public:
  pong_spoofer(std::vector<std::uint16_t> from, std::uint16_t to, int per_second)
      : _fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {
    if (_fd >= 0)
      _thread = std::thread([=] { run(from, to, std::chrono::milliseconds(1000 / per_second)); });
  }
  ~pong_spoofer() {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _stop = true;
    }
    _changed.notify_all();
    if (_thread.joinable()) _thread.join();
    if (_fd >= 0) close(_fd);
  }
  pong_spoofer(const pong_spoofer&) = delete;
  pong_spoofer& operator=(const pong_spoofer&) = delete;

  // False when raw sockets are refused here.
  bool ready() const { return _fd >= 0; }
  long sent() {
    std::lock_guard<std::mutex> guard(_lock);
    return _sent;
  }

 private:
  void run(const std::vector<std::uint16_t>& from, std::uint16_t to,
           std::chrono::milliseconds gap) {
    std::unique_lock<std::mutex> guard(_lock);
    for (long n = 0; !_stop; ++n) {
      guard.unlock();
      send_one(from[n % from.size()], to, n);
      guard.lock();
      ++_sent;
      _changed.wait_for(guard, gap, [this] { return _stop; });
    }
  }
  void send_one(std::uint16_t from, std::uint16_t to, long n) {
    std::vector<unsigned char> d(20 + 8 + 98, 0);
    unsigned char* ip = d.data();
    ip[0] = 0x45;  // IPv4, a 20-byte header
    ip[2] = static_cast<unsigned char>(d.size() >> 8);
    ip[3] = static_cast<unsigned char>(d.size());
    ip[8] = 64;  // time to live
    ip[9] = IPPROTO_UDP;
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(ip + 12, &loopback, 4);
    std::memcpy(ip + 16, &loopback, 4);
    unsigned char* udp = ip + 20;
    udp[0] = static_cast<unsigned char>(from >> 8);
    udp[1] = static_cast<unsigned char>(from);
    udp[2] = static_cast<unsigned char>(to >> 8);
    udp[3] = static_cast<unsigned char>(to);
    udp[4] = static_cast<unsigned char>((8 + 98) >> 8);
    udp[5] = static_cast<unsigned char>(8 + 98);
    unsigned char* pong = udp + 8;
    pong[3] = 3;
    std::memcpy(pong + 4, &loopback, 4);
    pong[31] = 10;  // public port 10, big-endian
    const std::string session = "spoofed-session-" + std::to_string(n);
    const std::string peer = "spoofed-peer-" + std::to_string(n);
    std::memcpy(pong + 34, session.data(), std::min<size_t>(session.size(), 32));
    std::memcpy(pong + 66, peer.data(), std::min<size_t>(peer.size(), 32));
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = loopback;
    sendto(_fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
  }

  int _fd;
  std::mutex _lock;
  std::condition_variable _changed;
  bool _stop = false;
  long _sent = 0;
  std::thread _thread;
};

// From outside, as a local program and a spoofer would: the old order
// datagrams sent to B's peer-to-peer port from 127.0.0.1 change nothing,
// and A's next round brings B's new song; then, while PONGs spoofed from
// the rendezvous servers' addresses come to both devices twenty a second
// (each of a peer of its own: the minute's common budget is spent within
// seconds), three rounds in a row still bring B's new songs.
void SyncEndToEnd::hostile_local_scenario() {
  const std::uint16_t a_port = free_udp_port(), b_port = free_udp_port();
  ASSERT_TRUE(a_port != 0 && b_port != 0 && a_port != b_port);
  ASSERT_NO_FATAL_FAILURE(start_three_song_pair(a_port, b_port));

  const auto next_song_reaches_a = [&](int n) {
    b_.make_song(n);
    ASSERT_NO_FATAL_FAILURE(rescan(b_));
    const std::string song = b_.title(n);
    a_.process->send("sync");
    ASSERT_TRUE(wait_until([&] { return a_.remote_titles().count(song) == 1; }, 60s, kAsk))
        << song << " did not reach A";
  };
  {
    SCOPED_TRACE("after the old order datagrams from 127.0.0.1");
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(b_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const auto& d : old_order_datagrams())
      sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
    ASSERT_NO_FATAL_FAILURE(next_song_reaches_a(4));
  }

  // Both devices spoofed: each round needs the other's PONG, whichever
  // device starts it.
  pong_spoofer spoof_a(rendezvous_ports_, a_port, 20), spoofer(rendezvous_ports_, b_port, 20);
  if (!spoofer.ready() || !spoof_a.ready())
    GTEST_SKIP() << "raw sockets are refused here: " << std::strerror(errno);
  // The common budget of 60 sessions a minute is spent on both.
  ASSERT_TRUE(wait_until([&] { return spoofer.sent() > 80 && spoof_a.sent() > 80; }, 30s, 100ms));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " under spoofed PONGs");
    ASSERT_NO_FATAL_FAILURE(next_song_reaches_a(4 + round));
  }
  std::printf("the spoofer sent %ld PONGs during the rounds\n", spoofer.sent());

  int status = 0;
  for (device* d : {&a_, &b_}) {
    d->process->send("quit");
    ASSERT_TRUE(d->process->wait_exit(60s, &status)) << d->name << " did not stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d->name << ": " << status;
  }
}

TEST_F(SyncEndToEnd, RoundsCompleteAfterLocalOrdersAndThroughSpoofedPongs) {
  hostile_local_scenario();
}

// A program of the user that keeps `count` connections to a control socket
// open and idle: whenever the server ends one, it opens another, until
// destroyed.
class idle_connections {
 public:
  idle_connections(const std::string& path, int count) {
    _to.sun_family = AF_UNIX;
    std::memcpy(_to.sun_path, path.data(), std::min(path.size(), sizeof _to.sun_path - 1));
    if (pipe2(_stop, O_CLOEXEC) == 0) _thread = std::thread([this, count] { run(count); });
  }
  ~idle_connections() {
    if (_thread.joinable()) {
      (void)!write(_stop[1], "x", 1);
      _thread.join();
    }
    for (int fd : _stop)
      if (fd >= 0) close(fd);
  }
  idle_connections(const idle_connections&) = delete;
  idle_connections& operator=(const idle_connections&) = delete;

  // Connections opened so far.
  long opened() const { return _opened; }

 private:
  void run(int count) {
    std::vector<int> open;
    for (;;) {
      while (static_cast<int>(open.size()) < count) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&_to), sizeof _to) != 0) {
          close(fd);
          break;
        }
        open.push_back(fd);
        ++_opened;
      }
      std::vector<pollfd> fds = {{_stop[0], POLLIN, 0}};
      for (int fd : open) fds.push_back({fd, POLLIN, 0});
      // Waits for the stop or for the server to end a connection.
      if (poll(fds.data(), fds.size(), 100) < 0) continue;
      if (fds[0].revents != 0) break;
      for (size_t i = fds.size() - 1; i >= 1; --i) {
        if (fds[i].revents == 0) continue;
        close(open[i - 1]);
        open.erase(open.begin() + static_cast<long>(i - 1));
      }
    }
    for (int fd : open) close(fd);
  }

  sockaddr_un _to{};
  int _stop[2] = {-1, -1};
  std::atomic<long> _opened{0};
  std::thread _thread;
};

// Twenty connections to the rendezvous stand-in's control socket that a
// program of the user keeps open and idle (opening another whenever one is
// ended), as the web stand-in's own questions go through it: three rounds
// in a row still bring B's new songs to A.
void SyncEndToEnd::idle_control_scenario() {
  ASSERT_NO_FATAL_FAILURE(start_three_song_pair(0, 0));
  idle_connections idle(control_path_, 20);
  ASSERT_TRUE(wait_until([&] { return idle.opened() >= 20; }, 30s, 20ms));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " beside idle control connections");
    b_.make_song(3 + round);
    ASSERT_NO_FATAL_FAILURE(rescan(b_));
    const std::string song = b_.title(3 + round);
    a_.process->send("sync");
    ASSERT_TRUE(wait_until([&] { return a_.remote_titles().count(song) == 1; }, 60s, kAsk))
        << song << " did not reach A";
  }
  std::printf("the idle program opened %ld connections during the rounds\n", idle.opened());
}

TEST_F(SyncEndToEnd, RoundsCompleteWhileIdleConnectionsHoldTheControlChannel) {
  idle_control_scenario();
}

}  // namespace
}  // namespace core2
