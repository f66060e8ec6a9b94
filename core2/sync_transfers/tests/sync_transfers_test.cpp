// The database sync commands and the feeder and saver of library sync, in
// one process without a peer: the peer entries built from a reply (the
// address numbers end to end), the sessions counted and given back, the
// feeder's answers and its handshake with the diff command, the saver
// writing blocks at their offsets and its finished callback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/clock_correction.h"
#include "core/testing/started_library.h"
#include "orm/device_clock.h"
#include "p2p/feeder_data.h"
#include "p2p/p2p_manager.h"
#include "p2p/p2p_request_data.h"
#include "p2p_testing.h"
#include "rendezvous_server.h"
#include "sync_lookups/sync_commands.h"
#include "sync_merge/add_song_command.h"
#include "sync_merge/merge_db_command.h"
#include "sync_transfers/sync_transfers.h"
#include "synchronization/diff_db_command.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"
#include "utils/testing/wait_until.h"
#include "web_lookups/peer_requests.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

// A reply as the web service sends it, read by the reply class.
get_account_online_peers_response* reply_from(const std::string& json) {
  picojson::value parsed;
  const std::string error = picojson::parse(parsed, json);
  EXPECT_TRUE(error.empty()) << error;
  auto* reply = new get_account_online_peers_response;
  reply->result_from_json(parsed.get<picojson::object>());
  return reply;
}

std::string dotted(std::uint32_t network_order) {
  in_addr a;
  a.s_addr = network_order;
  return inet_ntoa(a);
}

// The chain from the reply's numbers to the address the library sends to:
// 192.168.1.200 comes as 3355551936 (above 2^31), its port 50000 (0xc350)
// as 20675 (bytes swapped); six private addresses keep the first four; a
// short user id is padded with zeros.
TEST(SyncPeerEntryTest, ReplyNumbersBecomeTheLibrarysNetworkOrderBytes) {
  std::unique_ptr<get_account_online_peers_response> reply(reply_from(
      R"({"account":"ann","p2pSessionId":"0123456789abcdef0123456789abcdef","peers":[)"
      R"({"userId":"dev-b","publicAddress":3355551936,"publicPort":20675,"privatePort":20675,)"
      R"("privateAddresses":[16777343,3355551936,1,2,3,4]}]})"));
  ASSERT_EQ(reply->peers.size(), 1u);
  const p2p_peer_slot slot = peer_slot_of(reply->peers[0]);
  EXPECT_EQ(dotted(slot.public_ip), "192.168.1.200");
  EXPECT_EQ(ntohs(slot.public_port), 50000);
  EXPECT_EQ(ntohs(slot.private_port), 50000);
  EXPECT_EQ(dotted(slot.local_ips[0]), "127.0.0.1");
  EXPECT_EQ(dotted(slot.local_ips[1]), "192.168.1.200");
  EXPECT_EQ(slot.local_ips[3], 2u);
  const std::string id(reinterpret_cast<const char*>(slot.hole_punch_id), P2P_ID_SIZE);
  EXPECT_EQ(id, std::string("dev-b") + std::string(P2P_ID_SIZE - 5, '\0'));
}

class SyncCommandsTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The device's time was measured (by the peers reply, in the program).
    if (measured_) orm::device_clock::process().set_offset_ms(0);
    settings_store::instance().set_string(settings_keys::p2p_path, dir_.path().string(), false);
  }
  void TearDown() override {
    p2p_manager::instance().shutdown();
    async_queue::instance().stop();
  }
  static std::string reply_with(int peers, int port_number = 2304) {
    std::string json =
        R"({"account":"ann","p2pSessionId":"0123456789abcdef0123456789abcdef","peers":[)";
    for (int i = 0; i < peers; ++i) {
      if (i > 0) json += ",";
      json += R"({"userId":"dev-)" + std::to_string(i) +
              R"(","publicAddress":16777343,"publicPort":)" + std::to_string(port_number) +
              R"(,"privatePort":)" + std::to_string(port_number) +
              R"(,)"
              R"("privateAddresses":[16777343]})";
    }
    return json + "]}";
  }

  bool measured_ = true;
};

// With no service running the request cannot be posted: no session stays
// counted, and sync can run again.
TEST_F(SyncCommandsTest, SessionsAreGivenBackWhenThePostFails) {
  synchronization_manager& sync = synchronization_manager::instance();
  start_sync_command(reply_from(reply_with(2))).execute();
  EXPECT_EQ(sync.sync_sessions_count(), 0);
  sync_from_command(reply_from(reply_with(6))).execute();
  EXPECT_EQ(sync.sync_sessions_count(), 0);
  EXPECT_EQ(p2p_manager::instance().transfer_count(), 0u);
}

// Two peers that never answer: each resource ends with a failed hole
// punch, each session is given back, and no transfer state is left behind
// although the resources have different ids.
TEST_F(SyncCommandsTest, UnreachablePeersGiveTheirSessionsAndStatesBack) {
  p2p_confine_to_loopback(1);
  const std::uint32_t loopback = inet_addr("127.0.0.1");
  p2p_set_local_addresses(&loopback, 1);
  p2p_set_intervals(200, 20, 300);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  settings_store& settings = settings_store::instance();
  settings.set_string(settings_keys::p2p_server_name, "127.0.0.1", false);
  settings.set_int(settings_keys::p2p_server_port, server.port1(), false);
  settings.set_string(settings_keys::user_id, "device-a", false);
  exec("INSERT INTO sync_points (sp_type, sp_name, sp_last_sync_remote) VALUES (1, 'dev-1', 5)");
  register_sync_transfers();
  p2p_manager& p2p = p2p_manager::instance();
  p2p.start();
  ASSERT_TRUE(p2p.is_running());
  synchronization_manager& sync = synchronization_manager::instance();
  sync.set_timer_tick_for_testing(std::chrono::milliseconds(0));
  // A port that takes the punches and never answers.
  const int silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = inet_addr("127.0.0.1");
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &size), 0);
  // The reply's number holds the port's network-order bytes.
  start_sync_command(reply_from(reply_with(6, at.sin_port))).execute();
  EXPECT_EQ(sync.sync_sessions_count(), 4) << "at most 4 peers are asked";
  EXPECT_EQ(p2p.transfer_count(), 1u);
  EXPECT_TRUE(testing::wait_until([&] { return sync.sync_sessions_count() == 0; }));
  EXPECT_EQ(p2p.transfer_count(), 0u);
  EXPECT_EQ(sync.timer_flags(), 0)
      << "devices that do not answer the hole punch are offline, not tried again";
  sync.stop_timer();
  close(silent);
}

TEST_F(SyncCommandsTest, BlockedSyncReArmsTheTimerWithTheCommandsFlag) {
  synchronization_manager& sync = synchronization_manager::instance();
  sync.set_timer_tick_for_testing(std::chrono::milliseconds(0));
  sync.allow_sync(false);
  start_sync_command(reply_from(reply_with(1))).execute();
  EXPECT_EQ(sync.timer_flags(), 3);
  EXPECT_EQ(sync.sync_sessions_count(), 0);
  sync.allow_sync(true);
  sync.stop_timer();
}

// A round whose device's time is not confirmed asks no peer (its stamps
// would meet theirs unmeasured) and re-arms the timer, whose peers request
// measures the time.
class UnconfirmedSyncCommandsTest : public SyncCommandsTest {
 protected:
  UnconfirmedSyncCommandsTest() { measured_ = false; }
};

TEST_F(UnconfirmedSyncCommandsTest, AnUnconfirmedTimeHoldsTheRound) {
  synchronization_manager& sync = synchronization_manager::instance();
  ASSERT_FALSE(clock_correction::confirmed());
  start_sync_command(reply_from(reply_with(1))).execute();
  EXPECT_EQ(sync.timer_flags(), 3);
  EXPECT_EQ(sync.sync_sessions_count(), 0);
  sync.stop_timer();
}

TEST_F(SyncCommandsTest, ReceivedFileNamesKeepOnlySafeCharacters) {
  const std::string path = received_database_path("../x'/y\\z");
  const std::string name = fs::path(path).filename().string();
  EXPECT_EQ(name.rfind("xyz_", 0), 0u) << name;
  EXPECT_EQ(fs::path(path).extension(), ".db");
}

class FeederTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The device's time was measured (at the login, in the program).
    if (measured_) orm::device_clock::process().set_offset_ms(0);
    settings_store::instance().set_string(settings_keys::p2p_path, dir_.path().string(), false);
    synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
    exec(
        {"INSERT INTO songs (song_filename, song_server_id, song_content_hash, song_title) "
         "VALUES (?, 'srv-1', 7, 'one')",
         {dir_.file("local.mp3")}});
    std::ofstream(dir_.file("local.mp3"), std::ios::binary) << std::string(3000, 'x');
    status_ = core_status::connect([this](int mask) { mask_ = mask; });
  }
  void TearDown() override { async_queue::instance().stop(); }

  unsigned char feed(const std::string& rid, void** slot, std::uint32_t offset = 0,
                     std::uint32_t* count = nullptr, const char* requester = "peer-b") {
    unsigned char buffer[1200];
    std::uint32_t n = 0;
    const unsigned char r = feeder(
        reinterpret_cast<const unsigned char*>(rid.data()), static_cast<unsigned char>(rid.size()),
        reinterpret_cast<const unsigned char*>("0123456789abcdef0123456789abcdef"), requester,
        buffer, offset, 1200, &n, slot);
    if (count != nullptr) *count = n;
    return r;
  }
  void finish(const std::string& rid, void** slot) {
    feeder_finished(
        reinterpret_cast<const unsigned char*>(rid.data()), static_cast<unsigned char>(rid.size()),
        reinterpret_cast<const unsigned char*>("0123456789abcdef0123456789abcdef"), "peer-b", slot);
  }
  std::vector<std::string> send_files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().extension() == ".send") out.push_back(e.path().string());
    return out;
  }
  // Holds the async queue until `open` is set.
  void hold_queue() {
    struct gate : sequential_command {
      explicit gate(FeederTest* t) : sequential_command(didDefault, 100), test(t) {}
      void execute() override {
        std::unique_lock<std::mutex> guard(test->gate_lock_);
        test->gate_entered_ = true;
        test->gate_cv_.notify_all();
        test->gate_cv_.wait(guard, [this] { return test->gate_open_; });
      }
      FeederTest* test;
    };
    async_queue::instance().add_sequential(new gate(this));
    std::unique_lock<std::mutex> guard(gate_lock_);
    gate_cv_.wait(guard, [this] { return gate_entered_; });
  }
  void open_queue() {
    std::lock_guard<std::mutex> guard(gate_lock_);
    gate_open_ = true;
    gate_cv_.notify_all();
  }
  // Waits until every queued command has run.
  bool drain() {
    struct marker : sequential_command {
      explicit marker(std::atomic<bool>* d) : sequential_command(didDefault, 0), done(d) {}
      void execute() override { *done = true; }
      std::atomic<bool>* done;
    };
    std::atomic<bool> done{false};
    async_queue::instance().add_sequential(new marker(&done));
    return testing::wait_until([&] { return done.load(); });
  }
  bool record_done(void* slot) {
    mutex_guard guard(p2p_manager::instance().mutex());
    return static_cast<feeder_data*>(slot)->done;
  }

  bool measured_ = true;
  std::mutex gate_lock_;
  std::condition_variable gate_cv_;
  bool gate_entered_ = false;
  bool gate_open_ = false;
  std::atomic<int> mask_{0};
  boost::signals2::scoped_connection status_;
};

TEST_F(FeederTest, RefusedIdsEndTheSession) {
  for (const std::string rid : {"", ";", "d", "d*sp", "d*spx", "d*sp-1", "d*sp1*sp2", "d*xp1",
                                "q*1", "s*si1", "s*x1*h7", "s*sisrv-1*h8", "s*sisrv-2*h7", "rd"}) {
    SCOPED_TRACE(rid);
    void* slot = nullptr;
    std::uint32_t count = 99;
    EXPECT_EQ(feed(rid, &slot, 0, &count), 0);
    EXPECT_EQ(count, 0u);
    finish(rid, &slot);
    EXPECT_EQ(slot, nullptr);
  }
  EXPECT_TRUE(drain());
  EXPECT_TRUE(send_files().empty());
  std::vector<std::string> peers;
  synchronization_manager::instance().take_sync_with_peers(peers);
  EXPECT_EQ(peers, std::vector<std::string>{"peer-b"}) << "\"rd\" queued the peer once";
}

TEST_F(FeederTest, SongIsServedBlockByBlockWithAShortLastBlock) {
  void* slot = nullptr;
  for (const std::string rid : {"s*sisrv-1*h7", "s*h7*sisrv-1"}) {
    std::uint32_t count = 0;
    EXPECT_EQ(feed(rid, &slot, 2400, &count), 1) << rid;
    EXPECT_EQ(count, 600u);
    EXPECT_EQ(feed(rid, &slot, 0, &count), 1);
    EXPECT_EQ(count, 1200u);
    finish(rid, &slot);
  }
  // A remote row is no file of this device.
  exec("INSERT INTO sync_points (sp_type, sp_name) VALUES (1, 'dev-b')");
  exec("UPDATE songs SET song_sp_id = (SELECT sp_id FROM sync_points WHERE sp_name = 'dev-b')");
  EXPECT_EQ(feed("s*sisrv-1*h7", &slot), 0);
  finish("s*sisrv-1*h7", &slot);
}

// The feeder-finished handshake with the diff command, for each moment the
// transfer may end: before the command runs, while it runs, after it ran.
TEST_F(FeederTest, TransferEndingBeforeDuringOrAfterTheDiffLeavesNothingBehind) {
  const std::string rid = "d*sp0;rd";
  for (const char* when : {"before", "during", "after"}) {
    SCOPED_TRACE(when);
    const std::string moment = when;
    void* slot = nullptr;
    hold_queue();
    ASSERT_EQ(feed(rid, &slot), 2) << "the diff is asked for";
    EXPECT_EQ(mask_ & core_status::feeding_db, static_cast<int>(core_status::feeding_db));
    if (moment == "during") {
      // As the command sets it when its run starts; the transfer's end
      // then leaves the record to the command, which deletes it.
      mutex_guard guard(p2p_manager::instance().mutex());
      *static_cast<feeder_data*>(slot)->diff_state = diff_db_command::running;
    }
    if (moment != "after") {
      finish(rid, &slot);
      EXPECT_EQ(slot, nullptr);
    }
    open_queue();
    if (moment == "after") {
      ASSERT_TRUE(testing::wait_until([&] { return record_done(slot); }));
      std::uint32_t count = 0;
      EXPECT_EQ(feed(rid, &slot, 0, &count), 1) << "served from the diff file";
      EXPECT_EQ(count, 1200u);
      EXPECT_EQ(send_files().size(), 1u);
      EXPECT_FALSE(download_list::instance().is_active()) << "paused while the diff is sent";
      finish(rid, &slot);
    }
    EXPECT_TRUE(drain());
    EXPECT_TRUE(send_files().empty());
    EXPECT_EQ(mask_ & core_status::feeding_db, 0);
    EXPECT_TRUE(download_list::instance().is_active()) << "every pause given back";
    {
      std::lock_guard<std::mutex> guard(gate_lock_);
      gate_entered_ = gate_open_ = false;
    }
  }
}

// Until a measurement confirms this device's time, a peer asking for a
// diff gets nothing ("resource not available"), no diff is made and our
// own round is asked for, whose call to the service measures the time;
// once measured, the same request gets its diff.
class UnconfirmedFeederTest : public FeederTest {
 protected:
  UnconfirmedFeederTest() { measured_ = false; }
};

TEST_F(UnconfirmedFeederTest, NoDiffIsServedBeforeTheTimeIsConfirmed) {
  const std::string rid = "d*sp0;rd";
  void* slot = nullptr;
  EXPECT_EQ(feed(rid, &slot), 0);
  EXPECT_TRUE(drain());
  EXPECT_TRUE(send_files().empty());
  EXPECT_EQ(mask_ & core_status::feeding_db, 0);
  finish(rid, &slot);

  orm::device_clock& clock = orm::device_clock::process();
  const std::int64_t sent = clock.steady_ms();
  clock_correction::note_service_time(clock.system_ms() / 1000, sent, sent + 10);
  ASSERT_TRUE(clock_correction::confirmed());
  slot = nullptr;
  EXPECT_EQ(feed(rid, &slot), 2) << "the diff is asked for";
  ASSERT_TRUE(testing::wait_until([&] { return record_done(slot); }));
  std::uint32_t count = 0;
  EXPECT_EQ(feed(rid, &slot, 0, &count), 1) << "served from the diff file";
  EXPECT_GT(count, 0u);
  finish(rid, &slot);
  EXPECT_TRUE(drain());
}

// A diff that fails here ends the asker's session with the feeder's
// "failed" answer (3); a diff with nothing after the position still ends
// as "resource not available" (0). The asker tells the two apart.
TEST_F(FeederTest, AFailedDiffEndsTheSessionAsFailedNotAsNothingToSend) {
  // The end of the log: nothing follows it (a position past the end would
  // get the whole library, as from a library restored from an older copy).
  const std::string at_the_end =
      "d*sp" + std::to_string(number("SELECT COALESCE(MAX(cl_id), 0) FROM change_log"));
  struct {
    const char* what;
    std::string rid;
    bool folder_is_a_file;
    unsigned char answer;
  } const cases[] = {
      {"the diff's file cannot be made", "d*sp0;rd", true, 3},
      {"nothing changed after the position", at_the_end, false, 0},
  };
  std::ofstream(dir_.file("not-a-folder")) << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_store::instance().set_string(
        settings_keys::p2p_path,
        c.folder_is_a_file ? dir_.file("not-a-folder") : dir_.path().string(), false);
    void* slot = nullptr;
    ASSERT_EQ(feed(c.rid, &slot), 2) << "the diff is asked for";
    ASSERT_TRUE(testing::wait_until([&] { return record_done(slot); }));
    std::uint32_t count = 99;
    EXPECT_EQ(feed(c.rid, &slot, 0, &count), c.answer);
    EXPECT_EQ(count, 0u);
    finish(c.rid, &slot);
    EXPECT_TRUE(drain());
    EXPECT_TRUE(send_files().empty());
  }
}

class SaverTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
  }
  void TearDown() override { async_queue::instance().stop(); }
  void save(saver_data* record, std::uint32_t offset, const std::string& bytes) {
    saver(reinterpret_cast<const unsigned char*>("d*sp0"), 5, "dev-b",
          reinterpret_cast<const unsigned char*>(bytes.data()), offset,
          static_cast<std::uint32_t>(bytes.size()), record);
  }
  void end(saver_data* record, unsigned char result) {
    saver_finished(reinterpret_cast<const unsigned char*>("d*sp0"), 5, "dev-b", result, record);
  }
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(SaverTest, BlocksLandAtTheirOffsetsAndAFailureRemovesThePartialFile) {
  synchronization_manager& sync = synchronization_manager::instance();
  int sync_state = 0;
  boost::signals2::scoped_connection heard =
      sync.connect_sync_notification([&](int code) { sync_state = code; });
  const std::string path = dir_.file("dev-b_1.db");
  sync.begin_sync_session();
  auto* record = new saver_data(path, kind_two_way, "dev-b");
  save(record, 4, "EFGH");
  EXPECT_EQ(sync_state, 1) << "the first block marks the sync running";
  save(record, 0, "ABCD");
  save(record, 8, "IJ");
  record->out.flush();
  EXPECT_EQ(content(path), "ABCDEFGHIJ");
  end(record, 1);  // failed connection
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(sync_state, -1);
  EXPECT_EQ(sync.sync_sessions_count(), 0);
  EXPECT_EQ(sync.timer_flags(), 3) << "an error re-arms a two-way sync";
}

// What each end of a database transfer reports: a failed diff on the peer
// has its own code (not "resource not available", which an empty diff
// gives) and is tried again; a device that did not answer the hole punch
// is offline, not a failed sync, and is not tried again.
TEST_F(SaverTest, EachEndOfADatabaseTransferIsReportedAsWhatItWas) {
  synchronization_manager& sync = synchronization_manager::instance();
  sync.set_sync_enabled(true);
  sync.update_online_devices({"dev-b"});
  sync.update_device_list({{"dev-b", "Bravo"}});
  struct {
    unsigned char result;
    int code;
    int timer_flags;
    bool online_after;
  } const cases[] = {
      {5, 10, 0, true},   // resource not available: nothing to send
      {6, 20, 0, true},   // terminated
      {8, -7, 3, true},   // the peer's diff failed
      {1, -1, 3, true},   // failed connection
      {2, 30, 0, false},  // no answer to the hole punch: offline
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    sync.update_online_devices({"dev-b"});
    int sync_state = 0;
    boost::signals2::scoped_connection heard =
        sync.connect_sync_notification([&](int code) { sync_state = code; });
    sync.begin_sync_session("dev-b");
    EXPECT_TRUE(sync.has_sync_session_with("dev-b"));
    auto* record = new saver_data(dir_.file("dev-b_3.db"), kind_two_way, "dev-b");
    save(record, 0, "AB");
    end(record, c.result);
    EXPECT_EQ(sync_state, c.code);
    EXPECT_FALSE(sync.has_sync_session_with("dev-b"));
    EXPECT_EQ(sync.timer_flags(), c.timer_flags);
    if (sync.timer_flags() != 0) {  // the re-armed timer runs out
      sync.tick_timer_for_testing(synchronization_manager::default_delay);
      ASSERT_TRUE(testing::wait_until([&] { return sync.timer_threads_for_testing() == 0; }));
    }
    const devices_info_t devices = sync.devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].online, c.online_after);
    EXPECT_FALSE(devices[0].syncing);
  }
}

TEST_F(SaverTest, SuccessQueuesTheMergeOfTheReceivedFile) {
  synchronization_manager& sync = synchronization_manager::instance();
  std::vector<std::string> merges;
  async_queue::instance().set_post_observer([&](const command& c) {
    if (dynamic_cast<const merge_db_command*>(&c) != nullptr) merges.push_back("merge");
  });
  sync.begin_sync_session();
  auto* record = new saver_data(dir_.file("dev-b_2.db"), kind_pull, "dev-b");
  save(record, 0, "x");
  end(record, 0);
  async_queue::instance().set_post_observer({});
  EXPECT_EQ(merges, std::vector<std::string>{"merge"});
  EXPECT_EQ(sync.sync_sessions_count(), 0);
}

TEST_F(SaverTest, ReceivedSongIsQueuedForTheLibrary) {
  int added = 0;
  async_queue::instance().set_post_observer([&](const command& c) {
    if (dynamic_cast<const add_song_command*>(&c) != nullptr) ++added;
  });
  const std::string path = dir_.file("srv-9.song");
  auto* record = new save_song_data(path, "srv-9", "7");
  save(record, 0, "song bytes");
  end(record, 0);
  async_queue::instance().set_post_observer({});
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(fs::exists(path)) << "the command takes the file into the library";
}

// A failed song download names the queued song, found by its server id
// and hash among the remote rows, so that the download list moves it to
// the back; the partial file goes.
TEST_F(SaverTest, FailedSongNamesTheSongAndRemovesThePartialFile) {
  const std::int64_t remote = add_song("remote.mp3", "dev-b");
  add_song("local.mp3");
  struct {
    unsigned char result;
    const char* server_id;
    int code;
    std::int64_t song;
  } const cases[] = {
      {5, "srv-remote.mp3", 10, remote},  // resource not available
      {6, "srv-remote.mp3", 20, remote},  // terminated by the user
      {2, "srv-remote.mp3", -1, remote},  // hole punch failed
      {5, "srv-local.mp3", 10, -1},       // local meanwhile: no remote row
      {5, "srv-none", 10, -1},            // no row at all
  };
  std::vector<std::pair<int, std::int64_t>> heard;
  boost::signals2::scoped_connection outcomes =
      synchronization_manager::instance().connect_get_song_result(
          [&](int code, std::int64_t id, bool) { heard.emplace_back(code, id); });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server_id) + " " + std::to_string(c.result));
    heard.clear();
    const std::string path = dir_.file(std::string(c.server_id) + ".song");
    auto* record = new save_song_data(path, c.server_id, "7");
    save(record, 0, "part");
    end(record, c.result);
    EXPECT_EQ(heard, (std::vector<std::pair<int, std::int64_t>>{{c.code, c.song}}));
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace
}  // namespace core2
