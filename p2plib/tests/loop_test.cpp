// The service loop on loopback: initialisation failures, the old order
// datagrams that it drops from every address, the log threshold, posted and terminated
// sessions, hole punching and its give-up, timers under steady traffic,
// the warnings a flood of hostile datagrams leaves in the log, work handed
// over while the socket's receive buffer overflows, and stops whose
// wake-up is lost or that find the loop held.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "p2p_context.h"
#include "p2p_datagrams.h"
#include "p2p_test_support.h"
#include "utils/testing/udp_drops.h"
#include "utils/testing/wait_until.h"

namespace {

using namespace p2p_test;

// What the saver-finished callbacks reported, as "resource id=result".
struct finished_journal {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> entries;

  bool wait_for(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [&] { return entries.size() >= n; });
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> guard(lock);
    return entries;
  }
};
finished_journal finished;

void on_saver_finished(const unsigned char* rid, unsigned char length, const char*,
                       unsigned char result, void*) {
  {
    std::lock_guard<std::mutex> guard(finished.lock);
    finished.entries.push_back(std::string(reinterpret_cast<const char*>(rid), length) + "=" +
                               std::to_string(result));
  }
  finished.changed.notify_all();
}

// A request for one resource from one peer at 127.0.0.1:`port`.
p2p_request_record request(const std::string& session, const std::string& resource, uint16_t port) {
  p2p_request_record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.session_id, bytes(id32(session)), P2P_ID_SIZE);
  r.saver_finished = on_saver_finished;
  std::memcpy(r.resources[0].id, resource.data(), resource.size());
  r.resources[0].id_length = static_cast<unsigned char>(resource.size());
  r.resource_count = 1;
  r.peers[0].public_ip = ip("127.0.0.1");
  r.peers[0].public_port = htons(port);
  std::memcpy(r.peers[0].hole_punch_id, bytes(id32("serving-peer")), P2P_ID_SIZE);
  r.peer_count = 1;
  return r;
}

class P2pLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    confine();
    p2p_set_log_level(P2P_LOG_DEBUG);
    std::lock_guard<std::mutex> guard(finished.lock);
    finished.entries.clear();
  }
  void TearDown() override {
    p2p_lose_wakeups(0);
    p2p_set_stop_wait(5000);
  }
  context_ptr start(context_options options = {}) { return start_context(options); }
  log_catcher log;
};

TEST_F(P2pLoop, InitReportsEachProvokedFailure) {
  udp_socket taken_udp("0.0.0.0");
  int taken_tcp = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ip("127.0.0.1");
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(taken_tcp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken_tcp, 1), 0);
  ASSERT_EQ(getsockname(taken_tcp, reinterpret_cast<sockaddr*>(&a), &size), 0);
  const uint16_t tcp_port = ntohs(a.sin_port);

  const struct {
    const char* what;
    context_options options;
    int error;
    const char* warning;
  } table[] = {
      {"udp port taken",
       {"127.0.0.1", 9, taken_udp.port()},
       P2P_INIT_HOST,
       "WARNING: Failed creating enet host:"},
      {"http port taken",
       {"127.0.0.1", 9, 0, tcp_port},
       P2P_INIT_HTTP,
       "WARNING: Failed starting http server for streaming"},
      {"server name unresolvable",
       {"", 9},
       P2P_INIT_RESOLVE,
       "WARNING: Failed resolving the specified server address"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    int error = -1;
    context_ptr ctx(make_context(row.options, &error));
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(log.count(row.warning), 1u);
  }
  close(taken_tcp);

  // And the same ports free: a context comes up.
  int error = -1;
  context_ptr ctx(make_context({}, &error));
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(error, 0);
}

// Waits until `target` has been punched for each of `sessions` (so the
// loop has taken them); false at the time limit.
bool punched_for(const udp_socket& target, std::set<std::string> sessions) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!sessions.empty() && std::chrono::steady_clock::now() < until) {
    const std::vector<unsigned char> d = target.receive(1s);
    if (d.size() == P2P_HOLE_PUNCH_SIZE && d[3] == P2P_HOLE_PUNCH)
      sessions.erase(std::string(d.begin() + 4, d.begin() + 4 + P2P_ID_SIZE));
  }
  return sessions.empty();
}

// The kinds of datagram that once carried the library's orders to its own
// loop are dropped from every address, 127.0.0.1 too, where any local
// program may send from: a stop leaves the loop running and a terminate
// leaves its session punching. Only p2p_stop ends the loop.
TEST_F(P2pLoop, OldOrderDatagramsChangeNothingFromAnyAddress) {
  context_ptr ctx = start();
  ASSERT_TRUE(ctx);
  const uint16_t port = p2p_local_port(ctx.get());
  udp_socket target;
  p2p_request_record r = request("kept-session", "kept", target.port());
  p2p_post_request(ctx.get(), &r);
  ASSERT_TRUE(punched_for(target, {id32("kept-session")}));

  const std::string session = id32("kept-session");
  p2p_set_offset offset{};
  std::memcpy(offset.session_id, bytes(session), P2P_ID_SIZE);
  offset.resource_id[0] = 'k';
  offset.resource_id_length = 1;
  offset.offset = 1200;
  const struct {
    const char* kind;
    std::function<size_t(unsigned char*)> build;
  } kinds[] = {
      {"stop", [](unsigned char* o) { return p2p_build_notice(o, P2P_STOP); }},
      {"request", [](unsigned char* o) { return p2p_build_notice(o, P2P_REQUEST); }},
      {"terminate",
       [&](unsigned char* o) {
         return p2p_build_session_notice(o, P2P_TERMINATE, bytes(session));
       }},
      {"resume feeder",
       [&](unsigned char* o) {
         return p2p_build_session_notice(o, P2P_RESUME_FEEDER, bytes(session));
       }},
      {"set offset", [&](unsigned char* o) { return p2p_build_set_offset(o, &offset); }},
  };
  udp_socket loopback("127.0.0.1");
  udp_socket elsewhere("127.0.0.2");
  ASSERT_TRUE(elsewhere.bound());
  unsigned long markers = 0;
  for (const auto& kind : kinds) {
    for (const udp_socket* from : {&loopback, &elsewhere}) {
      SCOPED_TRACE(std::string(kind.kind) +
                   (from == &loopback ? " from 127.0.0.1" : " from 127.0.0.2"));
      std::vector<unsigned char> d(P2P_RECEIVE_BUFFER);
      d.resize(kind.build(d.data()));
      from->send_to(port, d);
      // The marker after it is read, so the datagram was seen and dropped.
      ASSERT_TRUE(marker_read(*from, port, markers++));
      EXPECT_TRUE(p2p_is_running(ctx.get()));
      EXPECT_EQ(log.count("Stopping..."), 0u);
      EXPECT_TRUE(finished.all().empty());
    }
  }
  // The session still punches its target.
  EXPECT_TRUE(punched_for(target, {id32("kept-session")}));
  EXPECT_EQ(log.count("Resuming feeder"), 0u);
  EXPECT_TRUE(finished.all().empty());

  // The stop through the library's call ends the loop within its time
  // limit (a stop that no longer wakes the loop times out and returns 0).
  EXPECT_EQ(p2p_stop(ctx.get()), 1);
  EXPECT_FALSE(p2p_is_running(ctx.get()));
  EXPECT_EQ(log.count("DEBUG: Stopping..."), 1u);
}

TEST_F(P2pLoop, LogThresholdDecidesWhichLevelsAreWritten) {
  const struct {
    int level;
    std::vector<std::string> written, silent;
  } table[] = {
      {0, {"WARNING"}, {"STATUS", "DEBUG", "TRANSFER"}},
      {1, {"WARNING", "STATUS"}, {"DEBUG", "TRANSFER"}},
      {2, {"WARNING", "STATUS", "DEBUG"}, {"TRANSFER"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.level);
    log_catcher lines;
    p2p_set_log_level(row.level);
    context_ptr ctx = start();  // DEBUG lines at init and for the ping
    ASSERT_TRUE(ctx);
    p2p_request_record r = request("logged-session", "rd", 9);
    p2p_post_request(ctx.get(), &r);  // STATUS lines
    udp_socket sender;
    const unsigned char unknown[] = {0, 0, 0, 0x0c};
    sender.send_to(p2p_local_port(ctx.get()), unknown, sizeof unknown);  // WARNING
    ASSERT_TRUE(lines.wait_for("WARNING: Unknown non-ENet command received!?"));
    ctx.reset();
    for (const std::string& level : row.written)
      EXPECT_GT(lines.count(") " + level + ": "), 0u) << level;
    for (const std::string& level : row.silent)
      EXPECT_EQ(lines.count(") " + level + ": "), 0u) << level;
    for (const std::string& line : lines.lines()) {
      EXPECT_EQ(line.rfind("(", 0), 0u) << line;  // "(<time>) <LEVEL>: "
      EXPECT_EQ(line[25], ')') << line;
    }
  }
}

TEST_F(P2pLoop, SessionsEndWithTheirReasons) {
  context_ptr ctx = start();
  ASSERT_TRUE(ctx);
  // The same session id posted twice: the first ends as a duplicate.
  p2p_request_record first = request("twice", "first", 9);
  p2p_request_record second = request("twice", "second", 9);
  p2p_post_request(ctx.get(), &first);
  p2p_post_request(ctx.get(), &second);
  ASSERT_TRUE(finished.wait_for(1));
  EXPECT_EQ(finished.all()[0], "first=7");
  EXPECT_EQ(log.count("Detected already existing (pong) p2p session twice"), 1u);

  // A terminated session ends as terminated by the user.
  p2p_terminate_session(ctx.get(), bytes(id32("twice")));
  ASSERT_TRUE(finished.wait_for(2));
  EXPECT_EQ(finished.all()[1], "second=6");

  // What is left when the context is freed ends the same way.
  p2p_request_record left = request("left over", "left", 9);
  p2p_post_request(ctx.get(), &left);
  ASSERT_TRUE(log.wait_for("Created new p2p session (id: left over)"));
  ctx.reset();
  ASSERT_TRUE(finished.wait_for(3));
  EXPECT_EQ(finished.all()[2], "left=6");
}

TEST_F(P2pLoop, HolePunchingTriesTenRoundsThenGivesUp) {
  p2p_set_intervals(0, 20, 0);
  context_ptr ctx = start();
  ASSERT_TRUE(ctx);
  udp_socket peer;  // the target's public address; nobody answers
  p2p_request_record r = request("punched-session", "song", peer.port());
  p2p_post_request(ctx.get(), &r);

  // No rendezvous answer came, so the NAT counts as symmetric: one
  // datagram a round, to the public port alone.
  p2p_id_pair expected;
  std::memcpy(expected.session_id, bytes(id32("punched-session")), P2P_ID_SIZE);
  std::memcpy(expected.sender_id, bytes(id32(context_options().own_id)), P2P_ID_SIZE);
  std::vector<unsigned char> golden(P2P_HOLE_PUNCH_SIZE);
  p2p_build_id_pair(golden.data(), P2P_HOLE_PUNCH, &expected);
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(peer.receive(), golden);
  }
  ASSERT_TRUE(finished.wait_for(1));
  EXPECT_EQ(finished.all()[0], "song=2");
  EXPECT_TRUE(peer.receive(100ms).empty());
  EXPECT_EQ(log.count("Destroying session punched-session"), 1u);
}

// Services an ENet host of the test until an event of `type` comes.
bool await_event(ENetHost* host, ENetEventType type, ENetEvent* event) {
  auto limit = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < limit) {
    if (enet_host_service(host, event, 50) > 0) {
      if (event->type == type) return true;
      if (event->type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event->packet);
    }
  }
  return false;
}

TEST_F(P2pLoop, AnnouncementForAnUnknownSessionIsClosedAsInvalid) {
  context_ptr ctx = start();
  ASSERT_TRUE(ctx);
  std::unique_ptr<ENetHost, void (*)(ENetHost*)> client(enet_host_create(nullptr, 1, 2, 0, 0),
                                                        enet_host_destroy);
  ASSERT_TRUE(client);
  ENetAddress to{ip("127.0.0.1"), p2p_local_port(ctx.get())};
  ENetPeer* peer = enet_host_connect(client.get(), &to, 2, 0);
  ASSERT_NE(peer, nullptr);
  ENetEvent event;
  ASSERT_TRUE(await_event(client.get(), ENET_EVENT_TYPE_CONNECT, &event));

  p2p_id_pair pair;
  std::memcpy(pair.session_id, bytes(id32("no such session")), P2P_ID_SIZE);
  std::memcpy(pair.sender_id, bytes(id32("stranger")), P2P_ID_SIZE);
  unsigned char announce[P2P_HOLE_PUNCH_SIZE];
  p2p_build_id_pair(announce, P2P_ENET_CONNECTED, &pair);
  enet_peer_send(peer, 0, enet_packet_create(announce, sizeof announce, ENET_PACKET_FLAG_RELIABLE));
  ASSERT_TRUE(await_event(client.get(), ENET_EVENT_TYPE_DISCONNECT, &event));
  EXPECT_EQ(event.data, 4u);  // "invalid p2p session"
  EXPECT_EQ(log.count("<---(stranger)[ENET_CONNECTED]p2p session no such session"), 1u);
}

// Holds the loop thread inside a saver-finished callback until released.
struct loop_gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, released = false;

  // Holds the loop of `ctx` in the callback of a session it terminates;
  // false when the loop did not get there.
  bool hold(p2p_context* ctx) {
    {
      std::lock_guard<std::mutex> guard(lock);
      entered = released = false;
    }
    p2p_request_record r = request("held", "held", 9);
    r.saver_finished = hold_loop;
    p2p_post_request(ctx, &r);
    p2p_terminate_session(ctx, bytes(id32("held")));
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 10s, [this] { return entered; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> guard(lock);
      released = true;
    }
    changed.notify_all();
  }
  static void hold_loop(const unsigned char*, unsigned char, const char*, unsigned char, void*);
};
loop_gate gate;

void loop_gate::hold_loop(const unsigned char*, unsigned char, const char*, unsigned char, void*) {
  std::unique_lock<std::mutex> guard(gate.lock);
  gate.entered = true;
  gate.changed.notify_all();
  gate.changed.wait(guard, [] { return gate.released; });
}

// The loop is held in a callback while a burst of datagrams overflows its
// socket's receive buffer (the kernel drops the rest of the burst); the
// requests posted then are taken once the loop is free again. A wake-up
// datagram used to be dropped with the burst, and every later post then
// started one post late.
TEST_F(P2pLoop, AFullReceiveBufferLosesNoPostedWork) {
  context_ptr ctx = start();
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(gate.hold(ctx.get()));
  const uint16_t port = p2p_local_port(ctx.get());
  int buffer = 0;
  socklen_t size = sizeof buffer;
  ASSERT_EQ(getsockopt(ctx->host->socket, SOL_SOCKET, SO_RCVBUF, &buffer, &size), 0);
  // Each datagram takes at least its 1024 bytes of the buffer: twice the
  // buffer's worth overflows it. ENet discards them (a compressed header
  // from no peer, and the host has no decompressor).
  const std::vector<unsigned char> junk(1024, 0xff);
  const uint64_t dropped = core2::testing::udp_drops(port);
  udp_socket burst;
  for (int i = 0; i < 2 * buffer / 1024 + 64; ++i) burst.send_to(port, junk);
  ASSERT_TRUE(
      core2::testing::wait_until([&] { return core2::testing::udp_drops(port) > dropped; }, 10s))
      << "the receive buffer of " << buffer << " bytes did not overflow";

  udp_socket target;
  p2p_request_record first = request("after the burst", "first", target.port());
  p2p_request_record next = request("and the next", "next", target.port());
  p2p_post_request(ctx.get(), &first);
  p2p_post_request(ctx.get(), &next);
  gate.release();
  EXPECT_TRUE(punched_for(target, {id32("after the burst"), id32("and the next")}));
  EXPECT_EQ(p2p_stop(ctx.get()), 1);
}

// A stop whose wake-up is lost ends the loop all the same (and a start
// runs it again); a stop that finds the loop held in a callback returns at
// its time limit, and the loop ends by itself once the callback returns;
// a context freed then is released by its loop as it ends, which ends the
// sessions still queued.
TEST_F(P2pLoop, AStopEndsTheLoopThoughItsWakeUpIsLostOrTheLoopIsHeld) {
  {
    SCOPED_TRACE("the wake-up lost");
    context_ptr ctx = start();
    ASSERT_TRUE(ctx);
    p2p_lose_wakeups(1);
    EXPECT_EQ(p2p_stop(ctx.get()), 1);
    EXPECT_FALSE(p2p_is_running(ctx.get()));
    p2p_start(ctx.get());
    udp_socket target;
    p2p_request_record r = request("after a restart", "song", target.port());
    p2p_post_request(ctx.get(), &r);
    EXPECT_TRUE(punched_for(target, {id32("after a restart")}));
  }
  p2p_set_stop_wait(200);
  {
    SCOPED_TRACE("the loop held");
    context_ptr ctx = start();
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(gate.hold(ctx.get()));
    EXPECT_EQ(p2p_stop(ctx.get()), 0);
    EXPECT_TRUE(p2p_is_running(ctx.get()));
    EXPECT_EQ(log.count("WARNING: The p2p service loop did not stop within 200 ms"), 1u);
    gate.release();
    EXPECT_TRUE(core2::testing::wait_until([&] { return !p2p_is_running(ctx.get()); }, 10s));
    EXPECT_EQ(p2p_stop(ctx.get()), 1);
  }
  {
    SCOPED_TRACE("the loop held and the context freed");
    context_ptr ctx = start();
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(gate.hold(ctx.get()));
    p2p_request_record left = request("left in the queue", "left", 9);
    p2p_post_request(ctx.get(), &left);
    EXPECT_EQ(p2p_stop(ctx.get()), 0);
    const size_t released = log.count("Released the p2p service");
    const size_t ended = finished.all().size();
    p2p_free(ctx.release());
    EXPECT_EQ(log.count("Released the p2p service"), released);
    gate.release();
    ASSERT_TRUE(finished.wait_for(ended + 1));
    EXPECT_EQ(finished.all()[ended], "left=6");
    EXPECT_TRUE(log.wait_for("Released the p2p service", released + 1));
  }
}

TEST_F(P2pLoop, TimersKeepRunningUnderSteadyTraffic) {
  p2p_set_intervals(20, 0, 0);
  context_ptr ctx = start();
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(gate.hold(ctx.get()));
  const uint64_t held_at = p2p_now_ms();
  // While the loop is held: a backlog of datagrams queues up on its socket,
  // and the ping timer comes due.
  udp_socket sender;
  const unsigned char unknown[] = {0, 0, 0, 0x0c};
  for (int i = 0; i < 100; ++i) sender.send_to(p2p_local_port(ctx.get()), unknown, sizeof unknown);
  // The ping, every 20 ms, is due 20 ms after the loop was held at the
  // latest. The first timer in the list need not be the ping: a timer of
  // the held session may come first, and waiting for it alone left the
  // ping a few milliseconds short of due at the release.
  const uint64_t due = held_at + 20;
  while (p2p_now_ms() < due) std::this_thread::yield();
  const size_t pings = log.count("[PING]:");
  gate.release();

  // The due ping goes out right after the event that held the loop, not
  // once the backlog has drained.
  ASSERT_TRUE(log.wait_for("Unknown non-ENet command received!?"));
  ASSERT_TRUE(log.wait_for("[PING]:", pings + 1));
  std::vector<std::string> lines = log.lines();
  auto first_ping = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find("[PING]:") != std::string::npos;
  });
  for (size_t seen = 1; seen < pings + 1; ++seen)
    first_ping = std::find_if(first_ping + 1, lines.end(), [&](const std::string& l) {
      return l.find("[PING]:") != std::string::npos;
    });
  auto first_unknown = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Unknown non-ENet") != std::string::npos;
  });
  EXPECT_LT(first_ping - lines.begin(), first_unknown - lines.begin());
}

// Sends `count` datagrams through `send(n)` in batches of `batch`, each
// followed by a marker from `marker_from` (so the socket's queue cannot
// overflow), then frees the context, which writes what is still counted.
// The seconds it took; a failure when the loop stopped reading.
double flood_then_free(context_ptr& ctx, const udp_socket& marker_from, unsigned long count,
                       unsigned long batch, const std::function<void(unsigned long)>& send) {
  const uint16_t port = p2p_local_port(ctx.get());
  const auto began = std::chrono::steady_clock::now();
  for (unsigned long sent = 0; sent < count;) {
    for (unsigned long i = 0; i < batch; ++i, ++sent) send(sent);
    if (!marker_read(marker_from, port, sent)) {
      ADD_FAILURE() << "the loop stopped reading at " << sent;
      break;
    }
  }
  ctx.reset();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// With logging on (DEBUG), hostile datagrams of every kind that the loop
// reads, as many as a sender likes: the lines they write are counted, not
// written one by one (24 million lines in ten minutes once), and the ids
// they carry are escaped, in the STATUS lines of the sessions that PONGs
// open too: no raw byte 0x80-0xff or escape sequence reaches the log.
TEST_F(P2pLoop, AtDebugLevelHostileDatagramsAreCountedAndTheirIdsEscaped) {
  p2p_set_intervals(60000, 60000, 0);
  udp_socket server;  // the context's rendezvous server
  context_options options;
  options.server_port = server.port();
  context_ptr ctx = start(options);
  ASSERT_TRUE(ctx);
  const uint16_t port = p2p_local_port(ctx.get());
  udp_socket stranger("127.0.0.2");
  ASSERT_TRUE(stranger.bound());
  const std::string hostile = "\xff\xfe\x80\x1b[2J\x9b";
  auto id = [&](const std::string& kind, unsigned long n) {
    return id32(hostile + kind + std::to_string(n));
  };
  const unsigned long count = 2000;
  const double seconds = flood_then_free(ctx, stranger, count, 100, [&](unsigned long sent) {
    p2p_id_pair pair;
    std::memcpy(pair.session_id, bytes(id("s", sent)), P2P_ID_SIZE);
    std::memcpy(pair.sender_id, bytes(id("p", sent)), P2P_ID_SIZE);
    std::vector<unsigned char> punch(P2P_HOLE_PUNCH_SIZE);
    p2p_build_id_pair(punch.data(), P2P_HOLE_PUNCH, &pair);
    stranger.send_to(port, punch);
    p2p_pong pong{};  // no addresses: the punching sends nowhere
    std::memcpy(pong.session_id, bytes(id("s", sent)), P2P_ID_SIZE);
    std::memcpy(pong.peer_id, bytes(id("p", sent)), P2P_ID_SIZE);
    std::vector<unsigned char> d(P2P_PONG_SIZE);
    p2p_build_pong(d.data(), &pong);
    stranger.send_to(port, d);  // from no server
    server.send_to(port, d);    // from the server
    p2p_ping_rsp rsp{};
    std::memcpy(rsp.id, bytes(id("p", sent)), P2P_ID_SIZE);
    std::vector<unsigned char> r(P2P_PING_RSP_SIZE);
    p2p_build_ping_rsp(r.data(), &rsp);
    stranger.send_to(port, r);
  });

  const std::vector<std::string> lines = log.lines();
  // Per kind of line: the first, one every P2P_LOG_REPEAT_MS and the one
  // the release wrote; and the STATUS lines of the sessions PONGs opened
  // (three each at most: created, its peer, destroyed).
  const size_t kinds = 8;
  const size_t bound = kinds * (2 + static_cast<size_t>(seconds * 1000 / P2P_LOG_REPEAT_MS)) +
                       3 * P2P_PONG_SESSIONS_IN_ALL + 50;
  EXPECT_LE(lines.size(), bound) << "of " << 5 * count << " datagrams";
  EXPECT_GT(log.count("Created new p2p session (id: \\xff\\xfe\\x80\\x1b[2J\\x9bs0)"), 0u);
  for (const std::string& line : lines)
    for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 ? c < 0x7f : c == '\n' || c == '\t') << line;
}

// Hostile datagrams of one kind, as many as a sender likes: the log holds
// the first and then a line every few seconds that says how many more came,
// not a line for each (five minutes of them once wrote 757,739 lines).
TEST_F(P2pLoop, AFloodOfOneKindOfHostileDatagramIsCountedNotLoggedLineByLine) {
  udp_socket server;  // the context's rendezvous server
  p2p_pong pong{};    // no addresses: the punching sends nowhere
  std::memcpy(pong.peer_id, bytes(id32("flooding-peer")), P2P_ID_SIZE);
  const unsigned char unknown[] = {0, 0, 0, 0x0c};
  const unsigned long count = 5000, batch = 100;
  const struct {
    const char* kind;
    const char* warning;
    bool from_server;
    unsigned long warned;  // of `count`
  } table[] = {
      {"an unknown type", "WARNING: Unknown non-ENet command received!?", false, count},
      {"PONGs of one peer past its sessions", "WARNING: Refusing the PONG of p2p session flood-",
       true, count - P2P_PONG_SESSIONS_PER_PEER},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.kind);
    log_catcher lines;
    lines.keep_only({"WARNING", "marker-"});
    context_options options;
    options.server_port = server.port();
    context_ptr ctx = start(options);
    ASSERT_TRUE(ctx);
    const uint16_t port = p2p_local_port(ctx.get());
    udp_socket stranger("127.0.0.2");
    ASSERT_TRUE(stranger.bound());
    const udp_socket& sender = row.from_server ? server : stranger;
    const double seconds = flood_then_free(ctx, sender, count, batch, [&](unsigned long sent) {
      if (!row.from_server) {
        sender.send_to(port, unknown, sizeof unknown);
        return;
      }
      std::memcpy(pong.session_id, bytes(id32("flood-" + std::to_string(sent))), P2P_ID_SIZE);
      std::vector<unsigned char> d(P2P_PONG_SIZE);
      p2p_build_pong(d.data(), &pong);
      sender.send_to(port, d);
    });

    std::vector<std::string> warned;
    for (const std::string& line : lines.lines())
      if (line.find(row.warning) != std::string::npos) warned.push_back(line);
    // The first line, one at most every P2P_LOG_REPEAT_MS after it, and the
    // one that the context's release wrote.
    EXPECT_LE(warned.size(), 2 + static_cast<size_t>(seconds * 1000 / P2P_LOG_REPEAT_MS));
    EXPECT_EQ(warnings_told(warned, row.warning), row.warned);
    ASSERT_FALSE(warned.empty());
    EXPECT_EQ(warned.back().rfind("(", 0), 0u) << warned.back();
    EXPECT_NE(warned.back().find(" more like this in the last "), std::string::npos);
  }
}

}  // namespace
