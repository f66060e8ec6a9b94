// The manager running the real peer-to-peer service against the rendezvous
// stand-in on loopback: start, status reports, shut-down, and posting
// requests.
#include "p2p/p2p_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/upper_services.h"
#include "p2p/resource_ids.h"
#include "p2p_testing.h"
#include "rendezvous_server.h"
#include "utils/testing/temp_dir.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

using status_report = std::tuple<unsigned, unsigned, bool, bool>;

// What the manager reports upwards, as the synchronization manager would
// receive it.
struct reports {
  std::mutex lock;
  std::vector<int> codes;
  std::vector<status_report> statuses;

  reports() {
    upper_services::set_p2p_reports(
        [this](int code) {
          std::lock_guard<std::mutex> guard(lock);
          codes.push_back(code);
        },
        [this](unsigned pings, unsigned responses, bool symmetric, bool udp) {
          std::lock_guard<std::mutex> guard(lock);
          statuses.emplace_back(pings, responses, symmetric, udp);
        });
  }
  ~reports() { upper_services::set_p2p_reports(nullptr, nullptr); }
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
  EXPECT_EQ(std::get<0>(report), 3u) << "the first report, after the third ping";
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

}  // namespace
}  // namespace core2
