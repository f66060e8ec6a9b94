// Block transfers between contexts on loopback: sizes around the block
// size and a large resource, arriving intact (the same SHA-256) with and
// without loss, duplication and reordering; several serving peers; the
// feeder's wait; terminate; an unreachable peer; a standby connection that
// takes over; and the hostile or odd packets a peer may send.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "p2p_context.h"
#include "p2p_datagrams.h"
#include "p2p_session.h"
#include "p2p_shim.h"
#include "p2p_test_support.h"
#include "p2p_transfer.h"
#include "p2p_window.h"
#include "utils/testing/wait_until.h"

namespace {

using namespace p2p_test;

std::string sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<int>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(generator());
  return s;
}

// What the serving devices offer and what the requesting device received,
// shared with the callbacks (which run on the loop threads).
struct exchange {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, std::string> offered;   // resource id -> bytes
  std::set<std::string> unmakeable;             // ids the feeder answers 3 for
  std::map<std::string, std::string> received;  // resource id -> bytes
  std::map<std::string, size_t> blocks_from;    // sender id -> blocks saved
  std::vector<std::string> finished;            // "resource=result"
  size_t empty_saves = 0;
  size_t feeder_calls = 0;
  size_t feeder_finished = 0;
  uint32_t wait_at = UINT32_MAX;  // the feeder answers 2 once at this offset
  bool waited = false;
  std::string wait_session;

  void reset() {
    std::lock_guard<std::mutex> guard(lock);
    offered.clear();
    unmakeable.clear();
    received.clear();
    blocks_from.clear();
    finished.clear();
    empty_saves = feeder_calls = feeder_finished = 0;
    wait_at = UINT32_MAX;
    waited = false;
  }
  template <typename Predicate>
  bool wait(Predicate p, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, p);
  }
  bool wait_finished(size_t n, std::chrono::milliseconds limit = 30s) {
    return wait([&] { return finished.size() >= n; }, limit);
  }
};
exchange ex;

unsigned char feeder(const unsigned char* rid, unsigned char rid_length, const unsigned char* sid,
                     const char*, unsigned char* buffer, uint32_t offset, uint32_t length,
                     uint32_t* count, void**) {
  std::lock_guard<std::mutex> guard(ex.lock);
  ex.feeder_calls++;
  if (offset == ex.wait_at && !ex.waited) {
    ex.waited = true;
    ex.wait_session.assign(reinterpret_cast<const char*>(sid), P2P_ID_SIZE);
    ex.changed.notify_all();
    return 2;
  }
  const std::string id(reinterpret_cast<const char*>(rid), rid_length);
  if (ex.unmakeable.count(id) != 0) return 3;
  auto it = ex.offered.find(id);
  if (it == ex.offered.end()) return 0;
  const std::string& content = it->second;
  uint32_t n = offset >= content.size() ? 0 : std::min<uint32_t>(length, content.size() - offset);
  std::memcpy(buffer, content.data() + std::min<size_t>(offset, content.size()), n);
  *count = n;
  return 1;
}

void feeder_finished(const unsigned char*, unsigned char, const unsigned char*, const char*,
                     void**) {
  std::lock_guard<std::mutex> guard(ex.lock);
  ex.feeder_finished++;
  ex.changed.notify_all();
}

void saver(const unsigned char* rid, unsigned char rid_length, const char* sender,
           const unsigned char* data, uint32_t offset, uint32_t length, void*) {
  std::lock_guard<std::mutex> guard(ex.lock);
  if (length == 0) {
    ex.empty_saves++;
    return;
  }
  std::string& into = ex.received[std::string(reinterpret_cast<const char*>(rid), rid_length)];
  if (into.size() < offset + length) into.resize(offset + length);
  std::memcpy(&into[offset], data, length);
  ex.blocks_from[sender]++;
}

void saver_finished(const unsigned char* rid, unsigned char rid_length, const char*,
                    unsigned char result, void*) {
  {
    std::lock_guard<std::mutex> guard(ex.lock);
    ex.finished.push_back(std::string(reinterpret_cast<const char*>(rid), rid_length) + "=" +
                          std::to_string(result));
  }
  ex.changed.notify_all();
}

const std::string kSession = "transfer-session-0123456789abcd";

// One requesting device and `serving` devices, each a context of its own on
// 127.0.0.1; the serving ones learn of the session as a PONG would tell
// them (a session with no resources that punches the requester).
class P2pTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    confine();
    p2p_set_log_level(P2P_LOG_STATUS);
    p2p_set_intervals(60000, 100, 300);
    ex.reset();
  }
  void TearDown() override {
    requesting.reset();
    serving.clear();
    p2p_set_impairment(nullptr);
    p2p_set_session_limits(60000, 3600000);
    p2p_lose_wakeups(0);
  }

  static std::string device(size_t i) { return id32("serving-device-" + std::to_string(i)); }

  // With `serving_only`, that impairment holds for the serving devices
  // alone.
  void start_devices(size_t count, uint32_t requester_peers = 64,
                     const p2p_impairment* serving_only = nullptr) {
    context_options options;
    options.feeder = feeder;
    options.feeder_finished = feeder_finished;
    if (serving_only != nullptr) p2p_set_impairment(serving_only);
    for (size_t i = 0; i < count; ++i) {
      options.own_id = device(i);
      int error = -1;
      serving.emplace_back(make_context(options, &error));
      ASSERT_EQ(error, 0);
    }
    if (serving_only != nullptr) p2p_set_impairment(nullptr);
    options.own_id = id32("requesting-device");
    options.max_peers = requester_peers;
    int error = -1;
    requesting.reset(make_context(options, &error));
    ASSERT_EQ(error, 0);
  }
  // The loops start once every device has its session queued, so that the
  // devices punch each other at once and both connect: one pair with a
  // standby.
  void start_loops() {
    for (auto& s : serving) p2p_start(s.get());
    p2p_start(requesting.get());
  }

  static p2p_peer_slot slot_for(const std::string& id, uint16_t port) {
    p2p_peer_slot slot{};
    slot.public_ip = ip("127.0.0.1");
    slot.public_port = htons(port);
    std::memcpy(slot.hole_punch_id, bytes(id), P2P_ID_SIZE);
    return slot;
  }

  // Starts the session: every serving device punches the requester, which
  // asks for `resources` (offered by the test) from every serving device.
  // With `astray_port` the requester's punches go there instead, so only
  // the serving devices' punches arrive and only the requester connects.
  void request(const std::vector<std::string>& resources, uint16_t unreachable_port = 0,
               uint16_t astray_port = 0) {
    for (auto& s : serving) {
      p2p_request_record r;
      std::memset(&r, 0, sizeof r);
      std::memcpy(r.session_id, bytes(id32(session_id)), P2P_ID_SIZE);
      r.peers[0] = slot_for(id32("requesting-device"), p2p_local_port(requesting.get()));
      r.peer_count = 1;
      p2p_post_request(s.get(), &r);
    }
    p2p_request_record r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.session_id, bytes(id32(session_id)), P2P_ID_SIZE);
    r.saver = saver;
    r.saver_finished = saver_finished;
    for (const std::string& id : resources) {
      p2p_resource_slot& slot = r.resources[r.resource_count++];
      std::memcpy(slot.id, id.data(), id.size());
      slot.id_length = static_cast<unsigned char>(id.size());
    }
    for (size_t i = 0; i < serving.size(); ++i)
      r.peers[r.peer_count++] =
          slot_for(device(i), astray_port != 0 ? astray_port : p2p_local_port(serving[i].get()));
    if (unreachable_port != 0) r.peers[r.peer_count++] = slot_for(id32("nobody"), unreachable_port);
    p2p_post_request(requesting.get(), &r);
    start_loops();
  }

  void offer(const std::string& id, const std::string& content) {
    std::lock_guard<std::mutex> guard(ex.lock);
    ex.offered[id] = content;
  }
  std::string received(const std::string& id) {
    std::lock_guard<std::mutex> guard(ex.lock);
    return ex.received[id];
  }

  log_catcher log;
  std::vector<context_ptr> serving;
  context_ptr requesting;
  std::string session_id = kSession;  // of the next request()
};

TEST_F(P2pTransfer, ResourcesOfEverySizeArriveIntact) {
  const size_t sizes[] = {0, 1, 1199, 1200, 1201, 2400, 5 * 1024 * 1024};
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    ex.reset();
    start_devices(1);
    const std::string content = random_bytes(size, static_cast<unsigned>(size));
    offer("song.mp3", content);
    request({"song.mp3"});
    ASSERT_TRUE(ex.wait_finished(1));
    EXPECT_EQ(ex.finished, std::vector<std::string>{"song.mp3=0"});
    EXPECT_EQ(sha256(received("song.mp3")), sha256(content));
    // A multiple of the block size ends on an empty DATA, never saved.
    EXPECT_EQ(ex.empty_saves, 0u);
    // Both sides end the session as done.
    EXPECT_TRUE(ex.wait([] { return ex.feeder_finished == 1; }, 10s));
    requesting.reset();
    serving.clear();
  }
}

TEST_F(P2pTransfer, ImpairedLinkStillDeliversIntact) {
  p2p_impairment impairment{};
  impairment.seed = 47;
  impairment.drop_percent = impairment.duplicate_percent = impairment.reorder_percent = 5;
  p2p_set_impairment(&impairment);
  start_devices(1);
  const std::string content = random_bytes(5 * 1024 * 1024, 5);
  offer("big.flac", content);
  request({"big.flac"});
  ASSERT_TRUE(ex.wait_finished(1, 100s));
  for (const std::string& line : log.lines())
    if (line.find("TRANSFER (") != std::string::npos) std::cout << line;
  EXPECT_EQ(ex.finished, std::vector<std::string>{"big.flac=0"});
  EXPECT_EQ(sha256(received("big.flac")), sha256(content));
  // The shim really did drop, duplicate and hold datagrams back.
  uint64_t dropped, duplicated, held;
  p2p_stop(requesting.get());
  p2p_shim_counts(requesting->shim, &dropped, &duplicated, &held);
  EXPECT_GT(dropped, 0u);
  EXPECT_GT(duplicated, 0u);
  EXPECT_GT(held, 0u);
}

TEST_F(P2pTransfer, OneResourceFromThreePeersTakesBlocksFromEach) {
  start_devices(3);
  const std::string content = random_bytes(3 * 1024 * 1024, 3);
  offer("shared.ogg", content);
  request({"shared.ogg"});
  ASSERT_TRUE(ex.wait_finished(1));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"shared.ogg=0"});
  EXPECT_EQ(sha256(received("shared.ogg")), sha256(content));
  std::lock_guard<std::mutex> guard(ex.lock);
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(ex.blocks_from[device(i).c_str()], 0u) << "device " << i;
}

TEST_F(P2pTransfer, TwoResourcesFromTwoPeersOneEach) {
  start_devices(2);
  const std::string first = random_bytes(100000, 1), second = random_bytes(70001, 2);
  offer("first", first);
  offer("second", second);
  request({"first", "second"});
  ASSERT_TRUE(ex.wait_finished(2));
  std::vector<std::string> finished = ex.finished;
  std::sort(finished.begin(), finished.end());
  EXPECT_EQ(finished, (std::vector<std::string>{"first=0", "second=0"}));
  EXPECT_EQ(received("first"), first);
  EXPECT_EQ(received("second"), second);
  std::lock_guard<std::mutex> guard(ex.lock);
  EXPECT_EQ(ex.blocks_from[device(0).c_str()], (first.size() + 1199) / 1200);
  EXPECT_EQ(ex.blocks_from[device(1).c_str()], (second.size() + 1199) / 1200);
}

TEST_F(P2pTransfer, FeederWaitDropsRequestsUntilResumed) {
  start_devices(1);
  const std::string content = random_bytes(200000, 9);
  offer("paused", content);
  ex.wait_at = 12000;
  request({"paused"});
  ASSERT_TRUE(ex.wait([] { return ex.waited; }, 10s));
  // Requests keep coming (re-sent) but the feeder is not asked while waiting.
  size_t calls;
  {
    std::lock_guard<std::mutex> guard(ex.lock);
    calls = ex.feeder_calls;
  }
  p2p_set_log_level(P2P_LOG_TRANSFER);
  ASSERT_TRUE(log.wait_for("<---(requesting-device)[RESOURCE_PACKET_REQUEST]", 3, 10s));
  {
    std::lock_guard<std::mutex> guard(ex.lock);
    EXPECT_EQ(ex.feeder_calls, calls);
    EXPECT_TRUE(ex.finished.empty());
  }
  p2p_set_log_level(P2P_LOG_STATUS);
  p2p_resume_feeder(serving[0].get(), bytes(ex.wait_session));
  ASSERT_TRUE(ex.wait_finished(1));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"paused=0"});
  EXPECT_EQ(received("paused"), content);
}

TEST_F(P2pTransfer, TerminateEndsBothSidesAsTerminatedByUser) {
  start_devices(1);
  offer("long", random_bytes(300000, 4));
  ex.wait_at = 6000;  // the transfer stalls, so terminate finds it running
  request({"long"});
  ASSERT_TRUE(ex.wait([] { return ex.waited; }, 10s));
  p2p_terminate_session(requesting.get(), bytes(id32(kSession)));
  ASSERT_TRUE(ex.wait_finished(1));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"long=6"});
  EXPECT_TRUE(log.wait_for("reason: terminated by user"));
  EXPECT_TRUE(ex.wait([] { return ex.feeder_finished == 1; }, 10s));
}

// Work handed to a loop whose wake-up was lost (as a wake-up datagram was
// once a burst of traffic had filled the socket's receive buffer) is done
// all the same, and so is the next transfer: posts of either side, a
// termination and a feeder's resumption.
TEST_F(P2pTransfer, WorkWhoseWakeUpWasLostIsDoneAndSoIsTheNextTransfer) {
  enum class lost { serving_post, both_posts, termination, resumption };
  const struct {
    const char* what;
    lost which;
    const char* ending;
  } table[] = {
      {"the serving side's post", lost::serving_post, "first=0"},
      {"both sides' posts", lost::both_posts, "first=0"},
      {"a termination", lost::termination, "first=6"},
      {"a feeder's resumption", lost::resumption, "first=0"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    ex.reset();
    start_devices(1);
    const std::string first = random_bytes(100000, 21), next = random_bytes(30000, 22);
    offer("first", first);
    offer("next", next);
    const bool held = row.which == lost::termination || row.which == lost::resumption;
    if (held) ex.wait_at = 6000;  // the feeder waits, so the transfer stalls there
    // The serving side posts first.
    if (row.which == lost::serving_post) p2p_lose_wakeups(1);
    if (row.which == lost::both_posts) p2p_lose_wakeups(2);
    session_id = "lost-wake-up-first";
    request({"first"});
    if (held) {
      ASSERT_TRUE(ex.wait([] { return ex.waited; }, 10s));
      p2p_lose_wakeups(1);
      if (row.which == lost::termination)
        p2p_terminate_session(requesting.get(), bytes(id32(session_id)));
      else
        p2p_resume_feeder(serving[0].get(), bytes(ex.wait_session));
    }
    ASSERT_TRUE(ex.wait_finished(1));
    EXPECT_EQ(ex.finished[0], row.ending);
    if (row.which != lost::termination) {
      EXPECT_EQ(sha256(received("first")), sha256(first));
    }

    session_id = "lost-wake-up-next";
    request({"next"});
    ASSERT_TRUE(ex.wait_finished(2));
    EXPECT_EQ(ex.finished[1], "next=0");
    EXPECT_EQ(sha256(received("next")), sha256(next));
    requesting.reset();
    serving.clear();
  }
}

// A resource the serving side could not make (a failed diff) ends with a
// reason of its own, not as "resource not found", which is what a resource
// with nothing to send also gives.
TEST_F(P2pTransfer, AResourceThatCouldNotBeMadeEndsAsSuchNotAsNotFound) {
  start_devices(1);
  {
    std::lock_guard<std::mutex> guard(ex.lock);
    ex.unmakeable.insert("broken");
  }
  request({"broken"});
  ASSERT_TRUE(ex.wait_finished(1));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"broken=8"});
  EXPECT_TRUE(log.wait_for("reason: the resource could not be made"));
}

TEST_F(P2pTransfer, UnreachablePeerEndsWithFailedHolePunch) {
  start_devices(0);
  udp_socket silent;  // takes the datagrams, answers nothing
  request({"nowhere"}, silent.port());
  ASSERT_TRUE(ex.wait_finished(1, 10s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"nowhere=2"});
  // The resource is reported before the session's end is logged.
  EXPECT_TRUE(log.wait_for("Destroying session"));
  EXPECT_EQ(log.count("Destroying session"), 1u);
}

// Only the serving device's punch arrives (the requester's punches go
// astray), so only the requester connects, and the `lost` datagrams that
// follow its connection request are lost. ENet then takes the requester's
// announcement only after a retransmission, half a second at the least,
// while the serving device's ten punch rounds end in 0.2 s.
class P2pLateAnnouncement : public P2pTransfer {
 protected:
  void request_one_way(const std::string& id, const std::string& content, unsigned lost) {
    p2p_impairment impairment{};
    impairment.drop_after_connect = lost;
    p2p_set_impairment(&impairment);
    p2p_set_intervals(60000, 20, 300);
    start_devices(1);
    offer(id, content);
    request({id}, 0, astray.port());
  }
  udp_socket astray;
};

// The serving device keeps its session while the connection comes up (it
// used to end it, and the announcement found no session).
TEST_F(P2pLateAnnouncement, ServingSideKeepsItsSessionWhileTheConnectionComesUp) {
  const std::string content = random_bytes(50000, 11);
  request_one_way("late", content, 4);
  ASSERT_TRUE(ex.wait_finished(1, 20s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"late=0"});
  EXPECT_TRUE(received("late") == content);
  EXPECT_EQ(log.count("Initiating connection"), 1u);
  EXPECT_EQ(log.count("invalid p2p session"), 0u);
  EXPECT_EQ(log.count("waits for the connection"), 1u);
}

// A connection that never completes: both sessions still end, each at its
// deadline, and the requester's resource fails as a failed connection.
TEST_F(P2pLateAnnouncement, AConnectionThatNeverComesUpEndsBothSessions) {
  p2p_set_session_limits(1500, 0);
  request_one_way("never", random_bytes(5000, 12), 1000000);
  ASSERT_TRUE(ex.wait_finished(1, 10s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"never=1"});
  EXPECT_TRUE(log.wait_for("Destroying session", 2, 10s));
  EXPECT_EQ(log.count("made no progress"), 2u);
}

// The requester's first punches are lost (behind a NAT they reach the
// serving device's router before its own punches open the way) and so are
// its connection requests, while the serving device's punch reaches it: the
// requester keeps punching while its connection comes up, so the serving
// device, punched in a later round, connects instead. (The requester used
// to stop punching at its connect, and the session failed.)
TEST_F(P2pTransfer, RequesterKeepsPunchingWhileItsConnectionComesUp) {
  p2p_impairment impairment{};
  impairment.drop_connect_requests = 1000000;
  impairment.drop_hole_punches = 3;
  p2p_set_intervals(60000, 20, 300);
  start_devices(1, 64, &impairment);
  const std::string content = random_bytes(50000, 13);
  offer("other way", content);
  request({"other way"});
  ASSERT_TRUE(ex.wait_finished(1, 20s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"other way=0"});
  EXPECT_TRUE(received("other way") == content);
  EXPECT_EQ(log.count("Initiating connection"), 2u);
}

// Plain ENet connections from another host (127.0.0.2) to a device, held
// open by a thread that services them, as anyone on the network may do.
class enet_flood {
 public:
  enet_flood(uint16_t to_port, size_t count) {
    ENetAddress from{};
    enet_address_set_host_ip(&from, "127.0.0.2");
    _host = enet_host_create(&from, count, 2, 0, 0);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = to_port;
    for (size_t i = 0; _host != nullptr && i < count; ++i) enet_host_connect(_host, &to, 2, 0);
    _thread = std::thread([this] {
      while (!_stop && _host != nullptr) {
        ENetEvent event;
        if (enet_host_service(_host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
          std::lock_guard<std::mutex> guard(_lock);
          ++_connected;
          _changed.notify_all();
        }
      }
    });
  }
  ~enet_flood() {
    _stop = true;
    _thread.join();
    if (_host != nullptr) enet_host_destroy(_host);
  }
  bool wait_connected(size_t n) {
    std::unique_lock<std::mutex> guard(_lock);
    return _changed.wait_for(guard, 10s, [&] { return _connected >= n; });
  }
  size_t connected() {
    std::lock_guard<std::mutex> guard(_lock);
    return _connected;
  }

 private:
  ENetHost* _host = nullptr;
  std::atomic<bool> _stop{false};
  std::thread _thread;
  std::mutex _lock;
  std::condition_variable _changed;
  size_t _connected = 0;
};

// Every slot of the requester's peer table is taken: its connect to the
// serving device finds no free peer, and the session still ends - as a
// failed connection, once its punch rounds are over.
TEST_F(P2pTransfer, AFullPeerTableEndsTheSessionAsAFailedConnection) {
  start_devices(1, 4);
  p2p_start(requesting.get());
  enet_flood flood(p2p_local_port(requesting.get()), 4);
  ASSERT_TRUE(flood.wait_connected(4));
  offer("blocked", random_bytes(10000, 6));
  request({"blocked"});
  ASSERT_TRUE(ex.wait_finished(1, 10s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"blocked=1"});
  EXPECT_GE(log.count("No available peers"), 1u);
}

// One host cannot take the whole table: past its share its connections
// are refused, and the transfer goes through.
TEST_F(P2pTransfer, OneHostCannotFillThePeerTable) {
  start_devices(1, 32);
  p2p_start(requesting.get());
  enet_flood flood(p2p_local_port(requesting.get()), 32);
  ASSERT_TRUE(flood.wait_connected(1));
  const std::string content = random_bytes(100000, 7);
  offer("through", content);
  request({"through"});
  ASSERT_TRUE(ex.wait_finished(1, 10s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"through=0"});
  EXPECT_EQ(received("through"), content);
  EXPECT_LT(flood.connected(), 32u);
}

// Counts the datagrams that reach an address of the test, on a thread of
// its own, until it is destroyed.
class datagram_counter {
 public:
  datagram_counter()
      : _thread([this] {
          while (!_stop)
            if (!_socket.receive(20ms).empty()) ++_count;
        }) {}
  ~datagram_counter() {
    _stop = true;
    _thread.join();
  }
  uint16_t port() const { return _socket.port(); }
  size_t count() const { return _count; }

 private:
  udp_socket _socket;
  std::atomic<bool> _stop{false};
  std::atomic<size_t> _count{0};
  std::thread _thread;
};

// One serving and one requesting device whose rendezvous server is a socket
// of the test, which introduces the requester to the serving device with a
// PONG, as a server does for a peer lookup with "initiate_p2p".
class P2pPongTransfer : public P2pTransfer {
 protected:
  void start_pong_devices() {
    context_options options;
    options.server_port = server.port();
    options.feeder = feeder;
    options.feeder_finished = feeder_finished;
    options.own_id = device(0);
    int error = -1;
    serving.emplace_back(make_context(options, &error));
    ASSERT_EQ(error, 0);
    options.own_id = id32("requesting-device");
    requesting.reset(make_context(options, &error));
    ASSERT_EQ(error, 0);
    start_loops();
  }
  uint16_t serving_port() { return p2p_local_port(serving[0].get()); }

  // A PONG naming `peer` at 127.0.0.1:`port` (its public and its local
  // address).
  static std::vector<unsigned char> pong(const std::string& session, const std::string& peer,
                                         uint16_t port) {
    p2p_pong p{};
    p.public_ip = ip("127.0.0.1");
    p.public_port = p.private_port = port;
    p.local_ips[0] = ip("127.0.0.1");
    std::memcpy(p.session_id, bytes(id32(session)), P2P_ID_SIZE);
    std::memcpy(p.peer_id, bytes(id32(peer)), P2P_ID_SIZE);
    std::vector<unsigned char> d(P2P_PONG_SIZE);
    p2p_build_pong(d.data(), &p);
    return d;
  }

  // The server's PONG to the serving device, and the requester's post of
  // `resource`.
  void transfer(const std::string& session, const std::string& resource) {
    server.send_to(serving_port(),
                   pong(session, "requesting-device", p2p_local_port(requesting.get())));
    p2p_request_record r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.session_id, bytes(id32(session)), P2P_ID_SIZE);
    r.saver = saver;
    r.saver_finished = saver_finished;
    std::memcpy(r.resources[0].id, resource.data(), resource.size());
    r.resources[0].id_length = static_cast<unsigned char>(resource.size());
    r.resource_count = 1;
    r.peers[0] = slot_for(device(0), serving_port());
    r.peer_count = 1;
    p2p_post_request(requesting.get(), &r);
  }

  // The serving device's sessions that PONGs opened (stops it).
  size_t opened_by_pongs() {
    p2p_stop(serving[0].get());
    size_t opened = 0;
    for (p2p_session* s = serving[0]->sessions; s != nullptr; s = s->next) opened += s->from_pong;
    return opened;
  }

  udp_socket server;  // both devices' rendezvous server; it answers nothing
};

// PONGs from the servers' address, as fast as the serving device reads
// them, naming two devices at an address of the test's, while that device
// serves a transfer that its own PONG opened. The flood opens no more
// sessions than the two peers' budgets, so the address gets no more than
// their punches, and the transfer completes while the flood goes on. (Each
// PONG used to open a session that punched the address it named: the
// sessions piled up by the ten thousand, the address got some 600,000
// datagrams, and the loop spent its time on their timers.)
TEST_F(P2pPongTransfer, ATransferCompletesDuringAPongFlood) {
  p2p_set_intervals(60000, 1000, 300);
  p2p_set_log_level(P2P_LOG_DEBUG);  // the markers' lines
  log.keep_only({"marker-", "TRANSFER ("});
  datagram_counter flooded;
  start_pong_devices();
  const uint16_t port = serving_port();
  const std::string content = random_bytes(2 * 1024 * 1024, 14);
  offer("song", content);

  // Bounded: at most a million PONGs, in at most a minute.
  const unsigned long most = 1000000, batch = 100;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::atomic<bool> stop{false}, ended{false};
  std::atomic<unsigned long> read{0};
  std::thread flood([&] {
    for (unsigned long sent = 0;
         !stop && sent < most && std::chrono::steady_clock::now() < deadline;) {
      for (unsigned long i = 0; i < batch; ++i, ++sent)
        server.send_to(port, pong("flood-" + std::to_string(sent),
                                  "flooding-peer-" + std::to_string(sent % 2), flooded.port()));
      if (!marker_read(server, port, sent)) break;
      read = sent;
    }
    ended = true;
  });
  // The flood is well under way before the transfer starts.
  const unsigned long ahead = 20000;
  ASSERT_TRUE(core2::testing::wait_until([&] { return read >= ahead || ended; }));
  ASSERT_FALSE(ended) << "the flood was over (" << read << " PONGs read)";
  transfer(kSession, "song");

  const bool finished = ex.wait([] { return !ex.finished.empty(); }, 90s);
  const bool during_flood = !ended;
  stop = true;
  flood.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(during_flood) << "the flood was over (" << read << " PONGs read)";
  EXPECT_GT(read, ahead);
  EXPECT_EQ(ex.finished, std::vector<std::string>{"song=0"});
  EXPECT_TRUE(received("song") == content);
  // The flooding peers' sessions and the transfer's, and two punches a
  // round (its local and its public address), ten rounds, for each of
  // the flooding peers' sessions.
  EXPECT_LE(opened_by_pongs(), 2u * P2P_PONG_SESSIONS_PER_PEER + 1);
  EXPECT_LE(flooded.count(), 2u * P2P_PONG_SESSIONS_PER_PEER * 2 * P2P_PUNCH_ROUNDS);
}

// A device that asks for one small thing after another opens more sessions
// in a minute than a peer's budget holds: each gives its place back once
// the device has connected, so none is refused.
TEST_F(P2pPongTransfer, SessionsWhoseDeviceConnectedDoNotSpendTheBudget) {
  p2p_set_intervals(60000, 20, 300);
  start_pong_devices();
  const size_t count = P2P_PONG_SESSIONS_PER_PEER + 5;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const std::string id = "small-" + std::to_string(i);
    const std::string content = random_bytes(3000, static_cast<unsigned>(i));
    offer(id, content);
    transfer("session-" + std::to_string(i), id);
    ASSERT_TRUE(ex.wait_finished(i + 1));
    EXPECT_EQ(ex.finished.back(), id + "=0");
    EXPECT_TRUE(received(id) == content);
  }
  EXPECT_EQ(log.count("Refusing the PONG"), 0u);
  EXPECT_EQ(log.count("Created new p2p session (id: session-"), 2 * count);
}

// A peer that connects and then answers nothing - its ENet link stays up -
// cannot hold a session for ever: it ends at its deadline.
TEST_F(P2pTransfer, ASessionWithoutProgressEndsAtItsDeadline) {
  p2p_set_session_limits(1500, 0);
  start_devices(1);
  offer("stalled", random_bytes(300000, 10));
  ex.wait_at = 6000;  // the feeder waits and is never resumed
  request({"stalled"});
  ASSERT_TRUE(ex.wait([] { return ex.waited; }, 10s));
  ASSERT_TRUE(ex.wait_finished(1, 10s));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"stalled=1"});
  EXPECT_TRUE(log.wait_for("made no progress"));
}

TEST_F(P2pTransfer, StandbyFinishesTheTransferWhenThePrimaryIsReset) {
  start_devices(1);
  const std::string content = random_bytes(400000, 8);
  offer("kept", content);
  ex.wait_at = 60000;
  request({"kept"});
  ASSERT_TRUE(ex.wait([] { return ex.waited; }, 10s));
  // Both devices punched and connected: on each side one pair with a
  // standby.
  ASSERT_TRUE(log.wait_for("We already have connection", 2));
  p2p_stop(requesting.get());
  p2p_stop(serving[0].get());
  p2p_session* asking = p2p_session_find(requesting.get(), bytes(id32(kSession)));
  p2p_session* answering = p2p_session_find(serving[0].get(), bytes(id32(kSession)));
  ASSERT_NE(asking, nullptr);
  ASSERT_NE(answering, nullptr);
  ASSERT_EQ(asking->connection_count, 1u);
  ASSERT_NE(asking->connections[0].standby, nullptr);
  // The serving device resets its end of the requester's primary; the
  // requester hears a disconnect with no reason.
  const uint32_t primary = asking->connections[0].primary->connectID;
  ENetPeer* reset = nullptr;
  for (unsigned i = 0; i < answering->connection_count; ++i)
    for (ENetPeer* p : {answering->connections[i].primary, answering->connections[i].standby})
      if (p != nullptr && p->connectID == primary) reset = p;
  ASSERT_NE(reset, nullptr);
  p2p_transfer_on_disconnect(serving[0].get(), reset, 0);
  enet_peer_disconnect_now(reset, 0);
  p2p_start(serving[0].get());
  p2p_start(requesting.get());
  EXPECT_TRUE(log.wait_for("Standby connection"));
  p2p_resume_feeder(serving[0].get(), bytes(id32(kSession)));
  ASSERT_TRUE(ex.wait_finished(1));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"kept=0"});
  EXPECT_EQ(received("kept"), content);
  // Logged by the serving device, where the test reset it, and by the
  // requester, which heard a disconnect with no reason.
  EXPECT_EQ(log.count("reason: failed enet connection"), 2u);
}

TEST(P2pClock, AgeSurvivesTheWrap) {
  const struct {
    uint32_t now, then, age;
  } table[] = {
      {5000, 2000, 3000},
      {5, 0xfffffff0u, 21},  // the clock wrapped since
      {2000, 2010, 10},      // stamped just ahead of now
      {0xfffffff0u, 5, 21},  // stamped just ahead, across the wrap
  };
  for (const auto& row : table)
    EXPECT_EQ(p2p_clock_age(row.now, row.then), row.age) << row.now << " " << row.then;
}

}  // namespace

namespace {

// A device of the test's own: a bare ENet host that announces itself in a
// session and then sends whatever the test wants.
class fake_peer {
 public:
  fake_peer() { _host = enet_host_create(nullptr, 1, 2, 0, 0); }
  ~fake_peer() {
    if (_host != nullptr) enet_host_destroy(_host);
  }
  fake_peer(const fake_peer&) = delete;
  fake_peer& operator=(const fake_peer&) = delete;

  bool connect(uint16_t port, const std::string& session, const std::string& own_id) {
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;
    _peer = enet_host_connect(_host, &to, 2, 0);
    if (_peer == nullptr || !pump([&] { return _connected; })) return false;
    p2p_id_pair pair;
    std::memcpy(pair.session_id, p2p_test::bytes(session), P2P_ID_SIZE);
    std::memcpy(pair.sender_id, p2p_test::bytes(own_id), P2P_ID_SIZE);
    std::vector<unsigned char> announce(P2P_HOLE_PUNCH_SIZE);
    p2p_build_id_pair(announce.data(), P2P_ENET_CONNECTED, &pair);
    send(0, announce, ENET_PACKET_FLAG_RELIABLE);
    return true;
  }
  void send(uint8_t channel, const std::vector<unsigned char>& data,
            uint32_t flags = ENET_PACKET_FLAG_UNSEQUENCED) {
    enet_peer_send(_peer, channel, enet_packet_create(data.data(), data.size(), flags));
    enet_host_flush(_host);
  }
  // Services the host until `done` holds; false after `limit`.
  template <typename Predicate>
  bool pump(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      ENetEvent event;
      if (enet_host_service(_host, &event, 10) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_CONNECT) _connected = true;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) _disconnect = event.data, _connected = false;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        received.emplace_back(event.channelID, std::vector<unsigned char>(
                                                   event.packet->data,
                                                   event.packet->data + event.packet->dataLength));
        enet_packet_destroy(event.packet);
      }
    }
    return true;
  }
  void disconnect(uint32_t data) {
    enet_peer_disconnect(_peer, data);
    enet_host_flush(_host);
  }
  bool connected() const { return _connected; }
  uint32_t disconnect_data() const { return _disconnect; }

  std::vector<std::pair<int, std::vector<unsigned char>>> received;

 private:
  ENetHost* _host = nullptr;
  ENetPeer* _peer = nullptr;
  bool _connected = false;
  uint32_t _disconnect = 0;
};

std::vector<unsigned char> block_request(uint32_t offset, uint32_t length, const std::string& rid) {
  std::vector<unsigned char> packet(P2P_RESOURCE_REQUEST_HEAD + rid.size());
  packet[3] = P2P_RESOURCE_REQUEST;
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<unsigned char>(offset >> (24 - 8 * i));
    packet[8 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
  }
  std::memcpy(packet.data() + P2P_RESOURCE_REQUEST_HEAD, rid.data(), rid.size());
  return packet;
}

std::vector<unsigned char> data_packet(uint32_t offset, uint32_t length, size_t bytes_following) {
  std::vector<unsigned char> packet(P2P_DATA_HEAD + bytes_following, 'x');
  for (int i = 0; i < 4; ++i) {
    packet[i] = static_cast<unsigned char>(offset >> (24 - 8 * i));
    packet[4 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
  }
  return packet;
}

uint32_t get_u32(const std::vector<unsigned char>& p, size_t at) {
  return static_cast<uint32_t>(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
}

class P2pHostilePeer : public P2pTransfer {
 protected:
  // A session in `ctx` in which only the fake device takes part (no
  // addresses: nothing is punched).
  void post_session(p2p_context* ctx, const std::string& resource) {
    p2p_request_record r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.session_id, bytes(id32(kSession)), P2P_ID_SIZE);
    r.saver = saver;
    r.saver_finished = saver_finished;
    if (!resource.empty()) {
      std::memcpy(r.resources[0].id, resource.data(), resource.size());
      r.resources[0].id_length = static_cast<unsigned char>(resource.size());
      r.resource_count = 1;
    }
    std::memcpy(r.peers[0].hole_punch_id, bytes(id32("fake-device")), P2P_ID_SIZE);
    r.peer_count = 1;
    p2p_post_request(ctx, &r);
  }
  size_t feeder_calls() {
    std::lock_guard<std::mutex> guard(ex.lock);
    return ex.feeder_calls;
  }
};

TEST_F(P2pHostilePeer, ServingSideBoundsEveryRequest) {
  p2p_set_intervals(60000, 60000, 60000);
  start_devices(1);
  offer("song", random_bytes(3000, 7));
  post_session(serving[0].get(), "");
  start_loops();
  ASSERT_TRUE(log.wait_for("Created new p2p session"));
  fake_peer fake;
  ASSERT_TRUE(fake.connect(p2p_local_port(serving[0].get()), id32(kSession), id32("fake-device")));
  ASSERT_TRUE(log.wait_for("Registering connection:"));

  // Longer than the buffer: clamped to one block.
  fake.send(0, block_request(0, 5000, "song"));
  ASSERT_TRUE(fake.pump([&] { return fake.received.size() == 1; }));
  EXPECT_EQ(fake.received[0].first, 1);
  EXPECT_EQ(get_u32(fake.received[0].second, 4), 1200u);
  EXPECT_EQ(fake.received[0].second.size(), P2P_DATA_HEAD + 1200u);

  // A resource id longer than 255 bytes, and a block past the 32-bit
  // offsets: neither reaches the feeder.
  const size_t calls = feeder_calls();
  fake.send(0, block_request(0, 1200, std::string(256, 'r')));
  fake.send(0, block_request(0xffffff00u, 1200, "song"));
  // A sound request after them shows they were read and passed over.
  fake.send(0, block_request(2400, 1200, "song"));
  ASSERT_TRUE(fake.pump([&] { return fake.received.size() == 2; }));
  EXPECT_EQ(get_u32(fake.received[1].second, 0), 2400u);
  EXPECT_EQ(get_u32(fake.received[1].second, 4), 600u);
  EXPECT_EQ(feeder_calls(), calls + 1);
  EXPECT_EQ(log.count("Ignoring a malformed block request"), 1u);
  EXPECT_EQ(log.count("Ignoring a block request past the 32-bit offsets"), 1u);

  // A disconnect reason past the table is logged as unknown; the session,
  // left with nothing, ends as done and its feeder is told.
  fake.disconnect(99);
  ASSERT_TRUE(log.wait_for("reason: unknown reason"));
  EXPECT_TRUE(ex.wait([] { return ex.feeder_finished == 1; }, 10s));
}

// A feeder that waits (a database diff being written) answers the
// requests it held as soon as it is resumed: the requester does not wait
// for its re-send time-out. The fake device never asks twice.
TEST_F(P2pHostilePeer, AResumedFeederAnswersTheRequestsItHeld) {
  p2p_set_intervals(60000, 60000, 60000);
  start_devices(1);
  offer("diff", random_bytes(6000, 5));
  ex.wait_at = 0;
  post_session(serving[0].get(), "");
  start_loops();
  ASSERT_TRUE(log.wait_for("Created new p2p session"));
  fake_peer fake;
  ASSERT_TRUE(fake.connect(p2p_local_port(serving[0].get()), id32(kSession), id32("fake-device")));
  ASSERT_TRUE(log.wait_for("Registering connection:"));

  // The first request makes the feeder wait; the next two come while it
  // waits, one of them twice.
  fake.send(0, block_request(0, 1200, "diff"));
  ASSERT_TRUE(ex.wait([] { return ex.waited; }, 10s));
  p2p_set_log_level(P2P_LOG_TRANSFER);
  for (uint32_t offset : {1200u, 2400u, 1200u}) fake.send(0, block_request(offset, 1200, "diff"));
  ASSERT_TRUE(log.wait_for("<---(fake-device)[RESOURCE_PACKET_REQUEST]", 3, 10s));
  p2p_set_log_level(P2P_LOG_STATUS);
  const size_t calls = feeder_calls();
  EXPECT_TRUE(fake.received.empty());

  p2p_resume_feeder(serving[0].get(), bytes(ex.wait_session));
  ASSERT_TRUE(fake.pump([&] { return fake.received.size() == 3; }))
      << fake.received.size() << " of the 3 held blocks answered";
  std::vector<uint32_t> offsets;
  for (const auto& packet : fake.received) offsets.push_back(get_u32(packet.second, 0));
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 1200, 2400}));
  EXPECT_EQ(feeder_calls(), calls + 3);
  // Nothing more: each held block is answered once.
  EXPECT_FALSE(fake.pump([&] { return fake.received.size() > 3; }, 300ms));
}

TEST_F(P2pHostilePeer, RequestingSideSavesOnlyWhatItAskedFor) {
  p2p_set_intervals(60000, 60000, 60000);
  start_devices(0);
  post_session(requesting.get(), "wanted");
  start_loops();
  ASSERT_TRUE(log.wait_for("Created new p2p session"));
  fake_peer fake;
  ASSERT_TRUE(fake.connect(p2p_local_port(requesting.get()), id32(kSession), id32("fake-device")));
  // The requester asks for the first blocks at once.
  ASSERT_TRUE(fake.pump([&] { return fake.received.size() >= 2; }));
  EXPECT_EQ(fake.received[0].first, 0);
  EXPECT_EQ(get_u32(fake.received[0].second, 4), 0u);
  EXPECT_EQ(get_u32(fake.received[0].second, 8), 1200u);

  fake.send(1, data_packet(0, 1200, 100));   // names more bytes than follow
  fake.send(1, data_packet(0, 1500, 1500));  // more than was asked for
  fake.send(1, data_packet(7, 10, 10));      // a block never asked for
  fake.send(1, data_packet(0, 1200, 1200));
  fake.send(1, data_packet(1200, 5, 5));  // short: the end
  // Blocks asked for past the end come back empty.
  size_t answered = 0;
  ASSERT_TRUE(fake.pump([&] {
    for (; answered < fake.received.size(); ++answered) {
      uint32_t offset = get_u32(fake.received[answered].second, 4);
      if (offset >= 2400) fake.send(1, data_packet(offset, 0, 0));
    }
    std::lock_guard<std::mutex> guard(ex.lock);
    return !ex.finished.empty();
  }));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"wanted=0"});
  EXPECT_EQ(received("wanted"), std::string(1205, 'x'));
  EXPECT_EQ(log.count("Ignoring a malformed DATA packet"), 1u);
}

// A block whose request or answer was lost is asked again as soon as three
// blocks asked after it have come back, not half a second or more later.
TEST_F(P2pHostilePeer, ABlockOvertakenByThreeAnswersIsAskedAgainAtOnce) {
  p2p_set_intervals(60000, 60000, 60000);
  start_devices(0);
  post_session(requesting.get(), "gap");
  start_loops();
  ASSERT_TRUE(log.wait_for("Created new p2p session"));
  fake_peer fake;
  ASSERT_TRUE(fake.connect(p2p_local_port(requesting.get()), id32(kSession), id32("fake-device")));
  auto offset_of = [&](size_t i) { return get_u32(fake.received[i].second, 4); };
  // The first window of requests goes out at once.
  ASSERT_TRUE(fake.pump([&] { return fake.received.size() >= P2P_WINDOW_START; }));
  ASSERT_EQ(offset_of(0), 0u);

  // Block 0 is "lost": the blocks asked after it are answered, one by one.
  for (uint32_t offset : {1200u, 2400u, 3600u}) {
    const size_t before = fake.received.size();
    fake.send(1, data_packet(offset, 1200, 1200));
    // Each answer is followed by two requests while the window opens.
    ASSERT_TRUE(fake.pump([&] { return fake.received.size() >= before + 2; })) << offset;
    if (offset != 3600u) {
      EXPECT_NE(offset_of(before), 0u) << "asked again too early, after " << offset;
      continue;
    }
    // The third answer makes block 0 the first request that follows.
    EXPECT_EQ(offset_of(before), 0u);
  }
}

}  // namespace

namespace {

// A reason past the table reaches the saver as a failed connection, so
// that no reader of the result looks it up past the texts.
TEST_F(P2pHostilePeer, UnknownDisconnectReasonReachesTheSaverAsAFailedConnection) {
  p2p_set_intervals(60000, 60000, 60000);
  start_devices(0);
  post_session(requesting.get(), "cut");
  start_loops();
  ASSERT_TRUE(log.wait_for("Created new p2p session"));
  fake_peer fake;
  ASSERT_TRUE(fake.connect(p2p_local_port(requesting.get()), id32(kSession), id32("fake-device")));
  ASSERT_TRUE(fake.pump([&] { return !fake.received.empty(); }));
  fake.disconnect(99);
  ASSERT_TRUE(fake.pump([&] { return !fake.connected(); }));
  ASSERT_TRUE(ex.wait_finished(1));
  EXPECT_EQ(ex.finished, std::vector<std::string>{"cut=1"});
  EXPECT_EQ(log.count("reason: unknown reason"), 1u);
}

}  // namespace
