#include "sync_lookups/peer_lookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "async_queue/async_queue.h"
#include "async_queue/tests/queue_probes.h"
#include "core/testing/rpc_log.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "sync_lookups/get_song_command.h"
#include "synchronization/synchronization_manager.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"
#include "web_lookups/service_replies.h"

namespace core2 {
namespace {

using outcome = std::tuple<int, std::int64_t, bool>;

// Outcomes of get_song_finished and of the stream signal, as they arrive.
class heard {
 public:
  heard() {
    synchronization_manager& sync = synchronization_manager::instance();
    songs_ = sync.connect_get_song_result([this](int code, std::int64_t id, bool streamed) {
      std::lock_guard<std::mutex> guard(lock_);
      song_outcomes_.emplace_back(code, id, streamed);
    });
    streams_ = sync.connect_stream([this](int code, const stream_data& data, unsigned event) {
      std::lock_guard<std::mutex> guard(lock_);
      stream_outcomes_.emplace_back(code, data.song_id, event);
    });
  }
  std::vector<outcome> songs() {
    std::lock_guard<std::mutex> guard(lock_);
    return song_outcomes_;
  }
  std::vector<std::tuple<int, std::int64_t, unsigned>> streams() {
    std::lock_guard<std::mutex> guard(lock_);
    return stream_outcomes_;
  }
  bool wait_songs(std::size_t n) {
    return testing::wait_until([&] { return songs().size() >= n; });
  }

 private:
  std::mutex lock_;
  std::vector<outcome> song_outcomes_;
  std::vector<std::tuple<int, std::int64_t, unsigned>> stream_outcomes_;
  boost::signals2::scoped_connection songs_;
  boost::signals2::scoped_connection streams_;
};

// A peers reply listing the devices `ids`, for the scripted service.
std::string peers_reply(const std::vector<std::string>& ids) {
  std::string peers;
  for (const std::string& id : ids) {
    if (!peers.empty()) peers += ",";
    peers += R"({"userId":")" + id +
             R"(","publicPort":1,"privatePort":2,"publicAddress":3,"privateAddresses":[4]})";
  }
  return R"({"id":18,"result":{"account":"ann","p2pSessionId":"0123456789abcdef0123456789abcdef",)"
         R"("relayAddress":0,"relayPort":0,"peers":[)" +
         peers + "]}}";
}

class PeerLookupsTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    server_ = testing::start_stand_in(testing::service_settings::url_and_user);
    ASSERT_TRUE(server_);
    settings_store::instance().set_string(settings_keys::p2p_path, dir_.path().string(), false);
    communication_manager::instance();
    register_service_replies();
    register_peer_lookups();
  }
  void TearDown() override {
    synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
    communication_manager::instance().stop();
    async_queue::instance().stop();
  }
  void script_peers(const std::vector<std::string>& ids) {
    stand_in::scripted_reply reply;
    reply.path = "/service.php";
    // Only the look-up takes it: the account-features call, which the
    // communication manager makes at its own time, gets the service's answer.
    reply.rpc_method = "get_account_online_peers";
    reply.content_type = std::string("application/json");
    reply.body = peers_reply(ids);
    ASSERT_TRUE(server_->script(reply));
  }
  std::vector<bool> initiate_flags() {
    std::vector<bool> out;
    for (const testing::rpc_call& call : testing::rpc_calls(*server_)) {
      if (call.method != "get_account_online_peers") continue;
      auto flag = call.params.find("initiate_p2p");
      out.push_back(flag != call.params.end() && flag->second.is<bool>() &&
                    flag->second.get<bool>());
    }
    return out;
  }

  std::unique_ptr<stand_in::web_service> server_;
};

TEST_F(PeerLookupsTest, SongLookupOutcomesNameTheSong) {
  heard outcomes;
  synchronization_manager& sync = synchronization_manager::instance();
  sync.request_song(5, "srv-5", 7);  // no other device is online
  ASSERT_TRUE(outcomes.wait_songs(1));
  stand_in::scripted_failure failure;
  failure.method = "get_account_online_peers";
  failure.code = 3005;
  failure.message = "busy";
  ASSERT_TRUE(server_->fail(failure));
  sync.request_song(6, "srv-6", 7);
  ASSERT_TRUE(outcomes.wait_songs(2));
  EXPECT_EQ(outcomes.songs(), (std::vector<outcome>{{-1, 5, false}, {3005, 6, false}}));
  EXPECT_EQ(initiate_flags(), (std::vector<bool>{true, true}));
}

TEST_F(PeerLookupsTest, SongOfAnOnlinePeerIsFetchedOrFoundLocal) {
  heard outcomes;
  const std::int64_t local = add_song("local.mp3");
  const std::int64_t remote = add_song("remote.mp3", "dev-B");
  script_peers({"dev-B"});
  synchronization_manager& sync = synchronization_manager::instance();
  sync.request_song(local, "srv-local.mp3", 7);
  ASSERT_TRUE(outcomes.wait_songs(1));
  script_peers({"dev-B"});
  sync.request_song(remote, "srv-remote.mp3", 7);
  ASSERT_TRUE(outcomes.wait_songs(2));
  // Local by now: done. Remote: no peer-to-peer service runs here, so the
  // download fails and the list moves the song to the back.
  EXPECT_EQ(outcomes.songs(), (std::vector<outcome>{{0, local, false}, {-1, remote, false}}));
  const devices_info_t devices = sync.devices();
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0].device_id, "dev-B");
  EXPECT_TRUE(devices[0].online);
}

TEST_F(PeerLookupsTest, StreamLookupCompletesBeforeTheCallReturns) {
  heard outcomes;
  synchronization_manager::instance().request_song_stream(9, "srv-9", 7, "song.mp3", 1000, 4);
  EXPECT_EQ(outcomes.streams(), (std::vector<std::tuple<int, std::int64_t, unsigned>>{{-1, 9, 4}}));
}

// Stream requests of the player whose commands newer ones replaced before
// they ran (the user chose songs faster than the queue ran) are each
// answered once, as streams the user left, when the newest runs: the
// player paused the download list for each request, and each answer takes
// one pause back.
TEST_F(PeerLookupsTest, StreamRequestsReplacedBeforeTheyRanAreAnsweredOnce) {
  heard outcomes;
  testing::gate held;
  held.close(async_queue::instance());
  for (unsigned event : {4u, 5u, 6u}) {
    synchronization_manager::peer_lookup_record record;
    record.song_id = 9;
    record.server_id = "srv-9";
    record.hash_text = "7";
    record.event_id = event;
    // No device listed: the newest starts nothing.
    async_queue::instance().add_discardable(
        new stream_song_command(new get_account_online_peers_response(), record));
  }
  EXPECT_TRUE(outcomes.streams().empty());
  held.open();
  testing::drain(async_queue::instance());
  std::vector<std::tuple<int, std::int64_t, unsigned>> answers = outcomes.streams();
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers,
            (std::vector<std::tuple<int, std::int64_t, unsigned>>{{-2, 9, 4}, {-2, 9, 5}}));
}

TEST_F(PeerLookupsTest, PollAsksWithoutStartingPeerToPeerAndStopsAtOnce) {
  synchronization_manager& sync = synchronization_manager::instance();
  sync.request_online_peers();
  sync.set_sync_enabled(true);
  sync.start_peers_polling();
  ASSERT_TRUE(testing::wait_until([&] { return initiate_flags().size() >= 2; }));
  sync.stop_peers_polling();
  EXPECT_FALSE(sync.is_polling());
  // request_online_peers asks for peer-to-peer, the poll does not.
  EXPECT_EQ(initiate_flags(), (std::vector<bool>{true, false}));
  sync.set_sync_enabled(false);
}

}  // namespace
}  // namespace core2
