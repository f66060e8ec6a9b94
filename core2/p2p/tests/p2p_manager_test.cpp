// The manager running the real peer-to-peer service against the rendezvous
// stand-in on loopback: start, status reports, shut-down, and posting
// requests.
#include "p2p/p2p_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "p2p/p2p_error_command.h"
#include "p2p/p2p_listener.h"
#include "p2p/p2p_stream_data.h"
#include "p2p/resource_ids.h"
#include "p2p_stream_session.h"
#include "p2p_testing.h"
#include "rendezvous_server.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

using status_report = std::tuple<unsigned, unsigned, bool, bool>;

// Whether the manager's service lock is free while a report or callback is
// made: another thread asks something that takes it (is_running), and the
// report waits for the answer, which cannot come while the caller holds the
// lock. The askers are joined once the manager has let go.
class lock_probe {
 public:
  ~lock_probe() { wait_for_askers(); }
  // "free" or "held".
  std::string ask() {
    auto asked =
        std::async(std::launch::async, [] { return p2p_manager::instance().is_running(); });
    const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    std::lock_guard<std::mutex> guard(_lock);
    _asked.push_back(std::move(asked));
    return answered ? "free" : "held";
  }
  void wait_for_askers() {
    std::vector<std::future<bool>> asked;
    {
      std::lock_guard<std::mutex> guard(_lock);
      asked.swap(_asked);
    }
    for (auto& a : asked) a.wait();
  }

 private:
  std::mutex _lock;
  std::vector<std::future<bool>> _asked;
};

// What the manager reports upwards, as the synchronization manager would
// receive it.
struct reports : p2p_listener {
  std::mutex lock;
  std::vector<int> codes;
  std::vector<status_report> statuses;
  // With `probing`, each code and whether the manager's lock was free while
  // it was told ("20, lock free").
  std::vector<std::string> log;
  std::atomic<bool> probing{false};
  lock_probe probe;

  reports() { p2p_manager::instance().set_listener(this); }
  ~reports() override { p2p_manager::instance().set_listener(nullptr); }
  void notify_p2p(int code) override {
    const std::string lock_state = probing ? ", lock " + probe.ask() : "";
    std::lock_guard<std::mutex> guard(lock);
    codes.push_back(code);
    if (probing) log.push_back(std::to_string(code) + lock_state);
  }
  void notify_p2p_status(unsigned pings, unsigned responses, bool symmetric, bool udp) override {
    std::lock_guard<std::mutex> guard(lock);
    statuses.emplace_back(pings, responses, symmetric, udp);
  }
  bool has_code(int code) {
    std::lock_guard<std::mutex> guard(lock);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  size_t code_count() {
    std::lock_guard<std::mutex> guard(lock);
    return codes.size();
  }
  std::vector<status_report> all_statuses() {
    std::lock_guard<std::mutex> guard(lock);
    return statuses;
  }
  std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
};

class P2pManagerService : public ::testing::Test {
 protected:
  void SetUp() override {
    p2p_confine_to_loopback(1);
    const uint32_t loopback = inet_addr("127.0.0.1");
    p2p_set_local_addresses(&loopback, 1);
    p2p_set_intervals(60, 0, 0);
    ASSERT_TRUE(server.start());
    settings_store& settings = settings_store::instance();
    settings.set_string(settings_keys::p2p_server_name, "127.0.0.1", false);
    settings.set_int(settings_keys::p2p_server_port, server.port1(), false);
    settings.set_int(settings_keys::p2p_port, 0, false);
    settings.set_string(settings_keys::user_id, "device-a", false);
    settings.set_string(settings_keys::p2p_path, dir.path().string(), false);
  }
  void TearDown() override { p2p_manager::instance().shutdown(); }

  stand_in::rendezvous_server server;
  testing::temp_dir dir;
  reports seen;
};

// A run killed during transfers leaves their files; the process's first
// start deletes them (no session of its own owns any yet). The files of the
// running service's transfers stay until it shuts down, and another start
// of the same process deletes nothing.
TEST_F(P2pManagerService, TheFirstStartDeletesTheTransferFilesAnEarlierRunLeft) {
  const char* const left[] = {"peer_1.db", "peer_1.db-wal", "peer_1.db-shm", "peer_2.send",
                              "srv.song"};
  for (const char* name : left) std::ofstream((dir.path() / name).string()) << "x";
  std::ofstream((dir.path() / "HARMOVANTA0123_kept.mp3").string()) << "x";
  p2p_manager& p2p = p2p_manager::instance();
  p2p.start();
  ASSERT_TRUE(p2p.is_running());
  for (const char* name : left) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  EXPECT_TRUE(fs::exists(dir.path() / "HARMOVANTA0123_kept.mp3"));

  std::ofstream((dir.path() / "peer_3.db").string()) << "x";  // a transfer of this run
  p2p.start();
  EXPECT_TRUE(fs::exists(dir.path() / "peer_3.db"));
  p2p.shutdown();
  std::ofstream((dir.path() / "peer_4.send").string()) << "x";  // written meanwhile
  p2p.start();
  EXPECT_TRUE(fs::exists(dir.path() / "peer_4.send")) << "only the first start sweeps";
}

TEST_F(P2pManagerService, StartRunsTheServiceUntilShutdownAndReportsItsStatus) {
  p2p_manager& p2p = p2p_manager::instance();
  EXPECT_FALSE(p2p.is_running());
  p2p.start();
  ASSERT_TRUE(p2p.is_running());
  p2p.start();  // a running service is left as it is
  EXPECT_TRUE(p2p.is_running());

  // The stand-in answers: the status that reaches the sync views says the
  // device is reachable, and the NAT status follows the reports.
  ASSERT_TRUE(testing::wait_until([&] { return !seen.all_statuses().empty(); }));
  const status_report report = seen.all_statuses().front();
  // The first report is due after the third ping. When the alternate
  // server's answer is still on its way then, the report waits for it and
  // counts the pings sent by the time it comes (one more on a busy
  // machine): it is in any case before the second report time.
  EXPECT_GE(std::get<0>(report), 3u) << "the first report, from the third ping";
  EXPECT_LT(std::get<0>(report), 6u) << "the first report, not the second";
  EXPECT_GT(std::get<1>(report), 0u);
  EXPECT_FALSE(std::get<2>(report));
  EXPECT_TRUE(std::get<3>(report));
  EXPECT_TRUE(server.find(std::string("device-a").append(32 - 8, '\0')).has_value());
  bool symmetric = true, udp = false;
  p2p.get_nat_status(&symmetric, &udp);
  EXPECT_FALSE(symmetric);
  EXPECT_TRUE(udp);

  std::ofstream((dir.path() / "peer.db").string()) << "x";
  std::ofstream((dir.path() / "keep.mp3").string()) << "x";
  p2p.shutdown();
  EXPECT_FALSE(p2p.is_running());
  EXPECT_FALSE(fs::exists(dir.path() / "peer.db"));
  EXPECT_TRUE(fs::exists(dir.path() / "keep.mp3"));

  p2p.start();  // a new service after the shut-down
  EXPECT_TRUE(p2p.is_running());
}

TEST_F(P2pManagerService, SilentServerIsReportedAsNoConnectivity) {
  server.set_drop_all(true);
  p2p_manager::instance().start();
  ASSERT_TRUE(testing::wait_until([&] { return !seen.all_statuses().empty(); }));
  EXPECT_EQ(std::get<1>(seen.all_statuses().front()), 0u);
  EXPECT_FALSE(std::get<3>(seen.all_statuses().front()));
}

TEST_F(P2pManagerService, ServiceThatCannotStartIsReportedAndTriedAgain) {
  settings_store::instance().set_string(settings_keys::p2p_server_name, "", false);
  p2p_manager& p2p = p2p_manager::instance();
  p2p.start();
  EXPECT_FALSE(p2p.is_running());
  EXPECT_TRUE(testing::wait_until([&] { return seen.has_code(-333); }));

  settings_store::instance().set_string(settings_keys::p2p_server_name, "127.0.0.1", false);
  p2p.start();
  EXPECT_TRUE(p2p.is_running());
}

// The report of a service that cannot start is posted with the manager
// free: whoever watches the queue may ask the manager (a lock held across
// the post orders the manager's lock before every lock of the watcher).
TEST_F(P2pManagerService, FailureToStartIsPostedWithTheManagerFree) {
  settings_store::instance().set_string(settings_keys::p2p_server_name, "", false);
  std::future<bool> asked;
  bool answered = false;
  async_queue::instance().set_post_observer([&](const command& cmd) {
    if (dynamic_cast<const p2p_error_command*>(&cmd) == nullptr) return;
    asked = std::async(std::launch::async, [] { return p2p_manager::instance().is_running(); });
    answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  p2p_manager::instance().start();
  async_queue::instance().set_post_observer({});
  ASSERT_TRUE(asked.valid()) << "the failure was posted";
  EXPECT_TRUE(answered) << "the manager was locked while it posted";
  EXPECT_FALSE(asked.get());
  // The queue's worker tells the listener, the fixture's, which must not go
  // before it has.
  EXPECT_TRUE(testing::wait_until([&] { return seen.has_code(-333); }));
}

TEST_F(P2pManagerService, TakenPortsFallBackToFreeOnes) {
  p2p_manager other;  // holds the configured streaming port
  other.init("127.0.0.1", server.port1(), 0);
  p2p_manager& p2p = p2p_manager::instance();
  p2p.start();
  EXPECT_TRUE(p2p.is_running());
  EXPECT_EQ(seen.code_count(), 0u);
}

p2p_request request_for(const std::string& resource_id) {
  p2p_request request;
  request.session_id = "0123456789abcdef0123456789abcdef";
  request.resources.push_back(make_resource_slot(resource_id));
  p2p_peer_slot peer{};
  peer.public_ip = inet_addr("127.0.0.1");
  peer.public_port = htons(9);
  peer.private_port = htons(9);
  std::memcpy(peer.hole_punch_id, "device-b", 8);
  request.peers.push_back(peer);
  return request;
}

TEST_F(P2pManagerService, PostingWithoutARunningServiceStartsItAndDropsTheRequest) {
  p2p_manager& p2p = p2p_manager::instance();
  const std::string rid = database_resource_id(5, true);
  p2p.post_request(request_for(rid));
  EXPECT_TRUE(seen.has_code(-4));
  EXPECT_TRUE(p2p.is_running());
  p2p.terminate_session(rid);  // dropped: nothing to terminate
  p2p.shutdown();

  p2p.init("127.0.0.1", server.port1(), 0);
  EXPECT_FALSE(p2p.is_running());
  p2p.post_request(request_for(rid));
  EXPECT_TRUE(seen.has_code(-5));
  EXPECT_TRUE(p2p.is_running());
  EXPECT_FALSE(seen.has_code(20));
}

TEST_F(P2pManagerService, TerminatedRequestEndsAsTerminated) {
  p2p_manager& p2p = p2p_manager::instance();
  p2p.start();
  ASSERT_TRUE(p2p.is_running());
  for (const std::string& rid : {database_resource_id(5, true), song_resource_id("S1", "-7")}) {
    SCOPED_TRACE(rid);
    {
      std::lock_guard<std::mutex> guard(seen.lock);
      seen.codes.clear();
    }
    p2p.post_request(request_for(rid));
    p2p.terminate_session(rid);
    ASSERT_TRUE(testing::wait_until([&] { return seen.has_code(20); }));
    EXPECT_EQ(seen.code_count(), 1u);
  }
}

// The saver's finished callback of the transfers with a record, as the
// library sync registers it: each end and whether the manager's lock was
// free while it was made.
struct saver_ends {
  static std::mutex lock;
  static std::vector<std::string> log;
  static lock_probe* probe;
  static void finished(const unsigned char*, unsigned char, const char*, unsigned char result,
                       void* user_data) {
    const std::string lock_state = probe->ask();
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(std::to_string(result) + (user_data != nullptr ? " with its record" : "") +
                  ", lock " + lock_state);
  }
  static std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
};
std::mutex saver_ends::lock;
std::vector<std::string> saver_ends::log;
lock_probe* saver_ends::probe = nullptr;

// The shut-down ends the transfers still under way; each is reported once,
// with the manager's lock released (the services told may call the
// manager): one without a record to the listener, one with a record to the
// saver's finished callback.
TEST_F(P2pManagerService, TransfersTheShutDownEndsAreReportedWithTheManagerFree) {
  lock_probe probe;
  saver_ends::probe = &probe;
  p2p_manager& p2p = p2p_manager::instance();
  p2p_manager::transfer_callbacks callbacks;
  callbacks.saver_finished = &saver_ends::finished;
  p2p.set_transfer_callbacks(callbacks);
  p2p.start();
  ASSERT_TRUE(p2p.is_running());
  p2p.post_request(request_for(database_resource_id(5, true)));
  p2p_request with_record = request_for(song_resource_id("S1", "-7"));
  with_record.session_id = "fedcba9876543210fedcba9876543210";
  int record = 0;
  with_record.resources[0].user_data = &record;
  p2p.post_request(with_record);
  seen.probing = true;
  ASSERT_TRUE(seen.take_log().empty() && saver_ends::take().empty()) << "ended before the test";
  p2p.shutdown();
  EXPECT_EQ(seen.take_log(), std::vector<std::string>{"20, lock free"});
  EXPECT_EQ(saver_ends::take(), std::vector<std::string>{"6 with its record, lock free"});
  probe.wait_for_askers();
  seen.probe.wait_for_askers();
}

TEST(P2pResourceIds, Forms) {
  const struct {
    std::string id;
    const char* expected;
  } table[] = {
      {database_resource_id(42, true), "d*sp42;rd"},
      {database_resource_id(0, false), "d*sp0"},
      {push_resource_id(), "rd"},
      {song_resource_id("S1", "-7"), "s*siS1*h-7"},
      {song_resource_id("S1", ""), "s*siS1"},
  };
  for (const auto& row : table) EXPECT_EQ(row.id, row.expected);
  const std::string long_id(300, 'x');
  EXPECT_EQ(resource_id_of(make_resource_slot(long_id)), long_id.substr(0, 255));
}

// ---- streams whose peer never answers: every attempt stalls and fails

// What the manager's streams report, as the stream calls of the core
// would receive it; look-ups wait for the test to answer them.
struct stream_reports {
  std::mutex lock;
  std::vector<std::string> started, lookups;
  std::vector<std::pair<int, std::string>> ended;  // (code, resource id)
  std::vector<std::uint32_t> ended_events;         // the player's event of each
  std::string url;
  // Starts and ends in the order reported ("started 3", "ended -2 of 3");
  // each end adds what `at_end` answers while it is reported (", lock
  // free").
  std::vector<std::string> log;
  std::function<std::string()> at_end;
  lock_probe probe;

  stream_reports() {
    p2p_manager::stream_calls calls;
    calls.started = [this](const p2p_stream_data& data, const std::string& rid,
                           const std::string& address) {
      std::lock_guard<std::mutex> guard(lock);
      started.push_back(rid);
      url = address;
      log.push_back("started " + std::to_string(data.event));
    };
    calls.ended = [this](int code, const p2p_stream_data& data, const std::string& rid,
                         const std::string&) {
      std::function<std::string()> ask;
      {
        std::lock_guard<std::mutex> guard(lock);
        ask = at_end;
      }
      const std::string answer = ask ? ", " + ask() : "";
      std::lock_guard<std::mutex> guard(lock);
      ended.emplace_back(code, rid);
      ended_events.push_back(data.event);
      log.push_back("ended " + std::to_string(code) + " of " + std::to_string(data.event) + answer);
    };
    calls.lookup = [this](const std::string& rid) {
      std::lock_guard<std::mutex> guard(lock);
      lookups.push_back(rid);
    };
    p2p_manager::instance().set_stream_calls(calls);
  }
  ~stream_reports() { p2p_manager::instance().set_stream_calls(p2p_manager::stream_calls()); }
  size_t lookups_of(const std::string& rid) {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<size_t>(std::count(lookups.begin(), lookups.end(), rid));
  }
  std::vector<std::pair<int, std::string>> ends() {
    std::lock_guard<std::mutex> guard(lock);
    return ended;
  }
  std::vector<std::uint32_t> end_events() {
    std::lock_guard<std::mutex> guard(lock);
    return ended_events;
  }
  size_t starts() {
    std::lock_guard<std::mutex> guard(lock);
    return started.size();
  }
  std::string address() {
    std::lock_guard<std::mutex> guard(lock);
    return url;
  }
  std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  void answer_at_end(std::function<std::string()> question) {
    std::lock_guard<std::mutex> guard(lock);
    at_end = std::move(question);
  }
};

class P2pManagerStreams : public P2pManagerService {
 protected:
  void SetUp() override {
    // Each case runs in a process of its own: the limits stay with it.
    p2p_set_session_limits(300, 0);
    P2pManagerService::SetUp();
    p2p_set_intervals(60, 50, 50);
    p2p_manager::instance().start();
    ASSERT_TRUE(p2p_manager::instance().is_running());
  }
  void TearDown() override {
    P2pManagerService::TearDown();
    EXPECT_EQ(p2p_stream_data::count(), 0) << "stream records left";
  }

  // A peer on 127.0.0.1 that never answers: a port nothing listens on.
  static p2p_peer_slot silent_peer() {
    p2p_peer_slot peer{};
    peer.public_ip = inet_addr("127.0.0.1");
    peer.public_port = htons(9);
    peer.private_port = htons(9);
    std::memcpy(peer.hole_punch_id, "device-b", 8);
    return peer;
  }
  streaming_request request(const std::string& rid, const std::string& session) {
    streaming_request r;
    r.session_id = session;
    r.cache_path = cache_of(rid).string();
    r.total_size = 100000;
    r.resources.push_back(make_resource_slot(rid));
    r.peers.push_back(silent_peer());
    return r;
  }
  fs::path cache_of(const std::string& rid) {
    return dir.path() / ("HARMOVANTA" + std::string(32, 'a') + "_" + rid.substr(4, 8) + ".mp3");
  }
  // Starts the stream of `rid` as the stream command does.
  void start_stream(const std::string& rid) {
    streaming_request r = request(rid, "session-" + rid.substr(4, 8) + std::string(16, '0'));
    p2p_stream_data data(r.cache_path, r.total_size, rid.substr(4, 8), "1", 7, 3);
    r.resources[0].user_data = &data;
    ASSERT_TRUE(p2p_manager::instance().post_request(r));
  }
  // Answers the look-up of `rid` with the silent peer in a new session, as
  // the look-up's reply does: the session, the resource and the peers.
  void answer_with_peer(const std::string& rid, int attempt) {
    streaming_request retry = request(
        rid, "retry" + std::to_string(attempt) + "-" + rid.substr(4, 8) + std::string(12, '0'));
    retry.cache_path.clear();
    retry.total_size = 0;
    EXPECT_TRUE(p2p_manager::instance().post_retry_request(retry));
  }

  stream_reports streams;
};

TEST_F(P2pManagerStreams, AFailedStreamIsAskedForThreeTimesThenGivenUpOnce) {
  const std::string rid = "s*si11112222*h1";
  ASSERT_NO_FATAL_FAILURE(start_stream(rid));
  p2p_manager& p2p = p2p_manager::instance();
  {
    std::lock_guard<std::mutex> guard(streams.lock);
    ASSERT_EQ(streams.started, std::vector<std::string>{rid});
    // The local streaming server's address of the stream.
    unsigned port = 0;
    char path[64] = "";
    EXPECT_EQ(std::sscanf(streams.url.c_str(), "http://127.0.0.1:%u%63s", &port, path), 2)
        << streams.url;
    EXPECT_GT(port, 0u);
    EXPECT_STREQ(path, "/stream?id=s*si11112222*h1");
  }
  EXPECT_TRUE(fs::exists(cache_of(rid)));
  // Each failed attempt asks for the peers once; each answer lists the
  // peer again, and the new session fails as well. The count goes on
  // across the new sessions: nothing arrived.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(testing::wait_until([&] { return streams.lookups_of(rid) == size_t(attempt); }))
        << "attempt " << attempt;
    EXPECT_EQ(p2p.stream_retries(rid), attempt);
    EXPECT_TRUE(streams.ends().empty());
    answer_with_peer(rid, attempt);
  }
  ASSERT_TRUE(testing::wait_until([&] { return !streams.ends().empty(); }));
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{-1, rid}}));
  EXPECT_EQ(streams.lookups_of(rid), 3u);
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(cache_of(rid)); }))
      << "the cache file of a stream given up stays";
  EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
}

TEST_F(P2pManagerStreams, LookUpAnswersReachTheStreamTheyWereAskedFor) {
  const std::string first = "s*si33334444*h1", second = "s*si55556666*h2";
  ASSERT_NO_FATAL_FAILURE(start_stream(first));
  ASSERT_NO_FATAL_FAILURE(start_stream(second));
  p2p_manager& p2p = p2p_manager::instance();
  ASSERT_TRUE(testing::wait_until(
      [&] { return streams.lookups_of(first) == 1 && streams.lookups_of(second) == 1; }));
  // The answers come back in the other order: no device holds the second
  // song any more, the first's look-up failed.
  p2p.retry_lookup_failed(second, true);
  ASSERT_TRUE(testing::wait_until([&] { return !streams.ends().empty(); }));
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{-1, second}}));
  EXPECT_EQ(p2p.stream_retries(first), 1);
  p2p.retry_lookup_failed(first, false);  // asked again
  EXPECT_EQ(streams.lookups_of(first), 2u);
  EXPECT_EQ(p2p.stream_retries(first), 2);
  EXPECT_EQ(streams.ends().size(), 1u);
  answer_with_peer(first, 2);
  ASSERT_TRUE(testing::wait_until([&] { return streams.lookups_of(first) == 3; }));
  p2p.retry_lookup_failed(first, true);
  ASSERT_TRUE(testing::wait_until([&] { return streams.ends().size() == 2; }));
  EXPECT_EQ(streams.ends().back(), std::make_pair(-1, first));
  EXPECT_TRUE(testing::wait_until(
      [&] { return !fs::exists(cache_of(first)) && !fs::exists(cache_of(second)); }));
}

TEST_F(P2pManagerStreams, AStreamTheUserEndsIsReportedOnceAndLeavesNoCacheFile) {
  const std::string rid = "s*si77778888*h3";
  ASSERT_NO_FATAL_FAILURE(start_stream(rid));
  p2p_manager& p2p = p2p_manager::instance();
  // As the player stops a stream: the session ends, the stream stops.
  p2p.terminate_session(rid);
  p2p.stop_request(rid);
  ASSERT_TRUE(testing::wait_until([&] { return !streams.ends().empty(); }));
  EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{-2, rid}}));
  EXPECT_EQ(streams.lookups_of(rid), 0u);
  // The stream's record goes before its cache file does.
  EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(cache_of(rid)); }))
      << "the cache file of a stream the user ended stays";
}

TEST_F(P2pManagerStreams, AStreamEndedWhileItsLookUpIsOutIsReportedOnceAndNotRetried) {
  const std::string rid = "s*si99990000*h4";
  ASSERT_NO_FATAL_FAILURE(start_stream(rid));
  p2p_manager& p2p = p2p_manager::instance();
  ASSERT_TRUE(testing::wait_until([&] { return streams.lookups_of(rid) == 1; }));
  // The user skips while the peers are being looked up: no transfer runs,
  // so only the stream's end can tell the player.
  p2p.terminate_session(rid);
  p2p.stop_request(rid);
  ASSERT_TRUE(testing::wait_until([&] { return !streams.ends().empty(); }));
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{-2, rid}}));
  EXPECT_FALSE(fs::exists(cache_of(rid)));
  // The answer that comes late starts nothing.
  EXPECT_FALSE(p2p.post_retry_request(request(rid, std::string(32, 'z'))));
  EXPECT_EQ(p2p.stream_count(), 0u);
  EXPECT_EQ(streams.ends().size(), 1u);
  EXPECT_FALSE(fs::exists(cache_of(rid)));
}

TEST_F(P2pManagerStreams, TerminateAllEndsEveryStreamAndStopsTheService) {
  const std::string first = "s*si12121212*h5", second = "s*si34343434*h6";
  ASSERT_NO_FATAL_FAILURE(start_stream(first));
  ASSERT_NO_FATAL_FAILURE(start_stream(second));
  p2p_manager& p2p = p2p_manager::instance();
  p2p.terminate_all();
  EXPECT_FALSE(p2p.is_running());
  // Each stream ended by the user, once; neither leaves its cache file.
  ASSERT_TRUE(testing::wait_until([&] { return streams.ends().size() == 2; }));
  for (const auto& end : streams.ends()) EXPECT_EQ(end.first, -2) << end.second;
  EXPECT_EQ(p2p.stream_count(), 0u);
  EXPECT_FALSE(fs::exists(cache_of(first)));
  EXPECT_FALSE(fs::exists(cache_of(second)));
  EXPECT_EQ(streams.lookups_of(first) + streams.lookups_of(second), 0u);
}

TEST_F(P2pManagerStreams, AStreamThatCannotBeServedIsReportedFailedAtOnce) {
  // A size the player cannot be served by (a peer's row may carry
  // anything), and a cache path longer than the library takes.
  struct bad_case {
    const char* name;
    std::uint32_t size;
    std::string path;
  };
  const std::string long_path = (dir.path() / std::string(300, 'x')).string();
  const bad_case cases[] = {{"empty song", 0, ""}, {"long cache path", 1000, long_path}};
  int n = 0;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rid = "s*si5656565" + std::to_string(n++) + "*h7";
    streaming_request r = request(rid, std::string(32, 'q'));
    r.total_size = c.size;
    if (!c.path.empty()) r.cache_path = c.path;
    p2p_stream_data data(r.cache_path, r.total_size, rid.substr(4, 8), "7", 9, 4);
    r.resources[0].user_data = &data;
    EXPECT_FALSE(p2p_manager::instance().post_request(r));
    ASSERT_FALSE(streams.ends().empty());
    EXPECT_EQ(streams.ends().back(), std::make_pair(-1, rid));
    EXPECT_FALSE(fs::exists(cache_of(rid)));
  }
  EXPECT_EQ(p2p_manager::instance().stream_count(), 0u);
  std::lock_guard<std::mutex> guard(streams.lock);
  EXPECT_TRUE(streams.started.empty());
}

// ---- a song streamed again while an older stream of it lets go

// The transfers of the streams, held by the test: a stream's blocks and
// its end come when the test gives them, so an older stream's end can come
// after a newer stream of the same song started.
struct held_transfers {
  static std::mutex lock;
  static std::vector<p2p_request_record> requests;
  static void hook(p2p_context*, const p2p_request_record* record) {
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(*record);
  }
  static p2p_request_record at(size_t n) {
    std::lock_guard<std::mutex> guard(lock);
    return requests.at(n);
  }
  static size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return requests.size();
  }
  // The transfer `n` ends with `result`.
  static void end(size_t n, unsigned char result) {
    const p2p_request_record r = at(n);
    r.saver_finished(r.resources[0].id, r.resources[0].id_length, "device-b", result,
                     r.resources[0].user_data);
  }
  // The transfer `n` brings `bytes` from its start.
  static void bring(size_t n, const std::string& bytes) {
    const p2p_request_record r = at(n);
    r.saver(r.resources[0].id, r.resources[0].id_length, "device-b",
            reinterpret_cast<const unsigned char*>(bytes.data()), 0,
            static_cast<std::uint32_t>(bytes.size()), r.resources[0].user_data);
  }
};
std::mutex held_transfers::lock;
std::vector<p2p_request_record> held_transfers::requests;

class P2pManagerStreamAgain : public P2pManagerStreams {
 protected:
  void SetUp() override {
    p2p_stream_set_request_hook(&held_transfers::hook);
    P2pManagerStreams::SetUp();
  }
  void TearDown() override {
    P2pManagerStreams::TearDown();
    p2p_stream_set_request_hook(nullptr);
  }
  // The stream of kSong for the player's `event` into a cache file of its
  // own, `name`, as the stream command starts it.
  fs::path start_again(std::uint32_t event, const std::string& name) {
    streaming_request r = request(kSong, "session-" + std::to_string(event) + std::string(22, '0'));
    r.cache_path = (dir.path() / name).string();
    p2p_stream_data data(r.cache_path, r.total_size, "24242424", "8", 7, event);
    r.resources[0].user_data = &data;
    EXPECT_TRUE(p2p_manager::instance().post_request(r));
    return r.cache_path;
  }
  // Whether the library still serves a stream of kSong.
  bool listed() {
    const std::string url = streams.address();
    unsigned port = 0;
    EXPECT_EQ(std::sscanf(url.c_str(), "http://127.0.0.1:%u", &port), 1) << url;
    return http_status(port, "/stream?id=s*si24242424*h8", "bytes=-10") == 200;
  }
  // The status of a request to the local streaming server.
  static long http_status(unsigned port, const std::string& target, const std::string& range);

  static constexpr const char* kSong = "s*si24242424*h8";
};

long P2pManagerStreamAgain::http_status(unsigned port, const std::string& target,
                                        const std::string& range) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long status = -1;
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    const std::string text =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range + "\r\n\r\n";
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
      char answer[64] = "";
      if (recv(fd, answer, sizeof answer - 1, 0) > 0) std::sscanf(answer, "HTTP/1.1 %ld", &status);
    }
  }
  if (fd >= 0) close(fd);
  return status;
}

// The user leaves a streamed song and chooses it again before the first
// stream's transfer has ended: the first stream's late end, the deletion of
// its cache file and its report are its own; the new stream runs on and
// completes into its own file.
TEST_F(P2pManagerStreamAgain, AnOlderStreamEndingAfterANewerStartedEndsAlone) {
  p2p_manager& p2p = p2p_manager::instance();
  const fs::path first = start_again(3, "HARMOVANTA" + std::string(32, '1') + "_song.mp3");
  // As the player stops a stream: the session ends, the stream stops; the
  // transfer has not let go yet.
  p2p.terminate_session(kSong);
  p2p.stop_request(kSong);
  const fs::path second = start_again(4, "HARMOVANTA" + std::string(32, '2') + "_song.mp3");
  ASSERT_EQ(held_transfers::count(), 2u) << "the second stream did not start";
  EXPECT_EQ(streams.starts(), 2u);
  EXPECT_TRUE(streams.ends().empty());

  held_transfers::end(0, 6);
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{-2, kSong}}));
  EXPECT_EQ(streams.end_events(), std::vector<std::uint32_t>{3});
  EXPECT_FALSE(fs::exists(first)) << "the first stream keeps its cache file";
  EXPECT_TRUE(fs::exists(second)) << "the first stream's end took the second's file";
  EXPECT_EQ(p2p.stream_count(), 1u);
  EXPECT_TRUE(listed()) << "the first stream's end stopped the second";
  EXPECT_EQ(p2p.stream_retries(kSong), 0);

  const std::string song(100000, 'x');
  held_transfers::bring(1, song);
  held_transfers::end(1, 0);
  EXPECT_EQ(streams.ends().back(), std::make_pair(0, std::string(kSong)));
  EXPECT_EQ(streams.end_events().back(), 4u);
  EXPECT_TRUE(p2p.stop_request(kSong));
  // Once the streaming server's readers have let go of it.
  EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
  std::ifstream in(second.string(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), song);
}

// A stream started for a choice the player has left (another came since)
// is ended by that choice alone: the newer stream of the song runs on.
TEST_F(P2pManagerStreamAgain, AStreamIsEndedForItsOwnChoiceOnly) {
  p2p_manager& p2p = p2p_manager::instance();
  const fs::path first = start_again(3, "HARMOVANTA" + std::string(32, '1') + "_song.mp3");
  // The newer choice's stream starts while the older still runs: the
  // older ends, as one the user left.
  const fs::path second = start_again(4, "HARMOVANTA" + std::string(32, '2') + "_song.mp3");
  ASSERT_EQ(held_transfers::count(), 2u);
  EXPECT_FALSE(p2p.end_stream(kSong, 3));
  EXPECT_TRUE(listed());
  held_transfers::end(0, 6);
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{-2, kSong}}));
  EXPECT_EQ(streams.end_events(), std::vector<std::uint32_t>{3});
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(listed());

  EXPECT_TRUE(p2p.end_stream(kSong, 4));
  EXPECT_FALSE(listed());
  held_transfers::end(1, 6);
  EXPECT_EQ(streams.ends().back(), std::make_pair(-2, std::string(kSong)));
  EXPECT_EQ(streams.end_events().back(), 4u);
  EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
  EXPECT_FALSE(fs::exists(second));
}

// The peers' answer to a look-up that an older stream of the song asked
// for reaches no newer stream.
TEST_F(P2pManagerStreamAgain, AnOlderStreamsLookUpAnswerIsDropped) {
  p2p_manager& p2p = p2p_manager::instance();
  start_again(3, "HARMOVANTA" + std::string(32, '1') + "_song.mp3");
  held_transfers::end(0, 1);  // failed: the peers are looked up again
  ASSERT_EQ(streams.lookups_of(kSong), 1u);
  const fs::path second = start_again(4, "HARMOVANTA" + std::string(32, '2') + "_song.mp3");
  ASSERT_EQ(held_transfers::count(), 2u);
  EXPECT_EQ(streams.end_events(), std::vector<std::uint32_t>{3});

  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "peers listed" : "no device online");
    if (answered)
      EXPECT_FALSE(p2p.post_retry_request(request(kSong, std::string(32, 'r'))));
    else
      p2p.retry_lookup_failed(kSong, true);
    EXPECT_EQ(held_transfers::count(), 2u) << "the answer started another transfer";
    EXPECT_EQ(streams.ends().size(), 1u);
    EXPECT_TRUE(listed());
    EXPECT_TRUE(fs::exists(second));
  }
  EXPECT_TRUE(p2p.end_stream(kSong, 4));
  held_transfers::end(1, 6);
  EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
}

// ---- reports made with the manager free

// Every way a call stops a stream whose transfer has let go already (it
// waits for a look-up): the library destroys the stream on the caller's
// thread, and its end is reported once, in order, after the manager let go
// of its lock (the report reaches the player, which may call the manager).
TEST_F(P2pManagerStreamAgain, AStreamStoppedByACallIsReportedWithTheManagerFree) {
  p2p_manager& p2p = p2p_manager::instance();
  const struct {
    const char* name;
    std::function<void()> stop;
    std::vector<std::string> reported;
  } ways[] = {
      {"the player stops it",
       [&] {
         p2p.terminate_session(kSong);
         EXPECT_TRUE(p2p.stop_request(kSong));
       },
       {"ended -2 of 3, lock free"}},
      {"the player ends its choice",
       [&] { EXPECT_TRUE(p2p.end_stream(kSong, 3)); },
       {"ended -2 of 3, lock free"}},
      {"the song chosen again",
       [&] { start_again(4, "HARMOVANTA" + std::string(32, '4') + "_song.mp3"); },
       {"ended -2 of 3, lock free", "started 4"}},
      {"every stream ends", [&] { p2p.terminate_all(); }, {"ended -2 of 3, lock free"}},
      {"the service shuts down", [&] { p2p.shutdown(); }, {"ended -1 of 3, lock free"}},
  };
  streams.answer_at_end([&] { return "lock " + streams.probe.ask(); });
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    p2p.start();
    ASSERT_TRUE(p2p.is_running());
    const size_t first = held_transfers::count();
    start_again(3, "HARMOVANTA" + std::string(32, '3') + "_song.mp3");
    ASSERT_EQ(held_transfers::count(), first + 1);
    held_transfers::end(first, 1);  // failed: the peers are looked up again
    EXPECT_EQ(streams.take_log(), std::vector<std::string>{"started 3"});
    way.stop();
    EXPECT_EQ(streams.take_log(), way.reported);
    // The newer stream of the song chosen again lets go too.
    if (held_transfers::count() > first + 1 && p2p.end_stream(kSong, 4))
      held_transfers::end(first + 1, 6);
    EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
    streams.take_log();
  }
  streams.probe.wait_for_askers();
}

// A stream the peer cannot serve (it has no such song, or it ended the
// transfer) is given up: its end is reported while the streaming server
// still serves it, so that the player, whose reads end with the stream,
// knows why they ended before they do.
TEST_F(P2pManagerStreamAgain, AStreamGivenUpIsReportedBeforeItsReadersEnd) {
  p2p_manager& p2p = p2p_manager::instance();
  streams.answer_at_end([&] { return listed() ? "still served" : "no longer served"; });
  const struct {
    unsigned char result;
    const char* reported;
  } ends[] = {{5, "ended 10 of 3, still served"}, {6, "ended 20 of 3, still served"}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.reported);
    const size_t first = held_transfers::count();
    start_again(3, "HARMOVANTA" + std::string(32, '3') + "_song.mp3");
    ASSERT_EQ(held_transfers::count(), first + 1);
    held_transfers::end(first, end.result);
    EXPECT_EQ(streams.take_log(), (std::vector<std::string>{"started 3", end.reported}));
    EXPECT_FALSE(listed());
    EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
  }
}

// A whole song the library did not take (it took another copy of the song
// meanwhile) leaves no file once its stream lets go: while the stream is
// served the file stays for its readers. A file no stream serves goes at
// once.
TEST_F(P2pManagerStreamAgain, ACompletedFileTheLibraryDeclinedGoesWithItsStream) {
  p2p_manager& p2p = p2p_manager::instance();
  const fs::path copy = start_again(3, "HARMOVANTA" + std::string(32, '5') + "_song.mp3");
  ASSERT_EQ(held_transfers::count(), 1u);
  held_transfers::bring(0, std::string(100000, 'x'));
  held_transfers::end(0, 0);
  EXPECT_EQ(streams.ends(), (std::vector<std::pair<int, std::string>>{{0, kSong}}));
  p2p.discard_cache_file(copy.string());
  EXPECT_TRUE(fs::exists(copy)) << "deleted while the stream is served";
  EXPECT_TRUE(listed());
  EXPECT_TRUE(p2p.end_stream(kSong, 3));
  EXPECT_TRUE(testing::wait_until([&] { return p2p.stream_count() == 0; }));
  EXPECT_FALSE(fs::exists(copy)) << "the declined copy stays in the cache";

  const fs::path left = dir.path() / ("HARMOVANTA" + std::string(32, '6') + "_song.mp3");
  std::ofstream(left.string()) << "x";
  p2p.discard_cache_file(left.string());
  EXPECT_FALSE(fs::exists(left));
}

}  // namespace
}  // namespace core2
