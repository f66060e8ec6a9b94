// The library against the rendezvous stand-in on loopback: the status
// reports that the pings produce, the symmetric-NAT flag, answers meant for
// another device, PONGs that introduce a device, and two devices that find
// each other through the stand-in and connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>

#include "p2p_context.h"
#include "p2p_datagrams.h"
#include "p2p_session.h"
#include "p2p_test_support.h"
#include "rendezvous_server.h"

namespace {

using namespace p2p_test;
using status_report = std::tuple<uint32_t, uint32_t, int, int>;

struct status_journal {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<status_report> reports;

  bool wait_for(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [&] { return reports.size() >= n; });
  }
  std::vector<status_report> all() {
    std::lock_guard<std::mutex> guard(lock);
    return reports;
  }
};
status_journal statuses;

void on_status(uint32_t sent, uint32_t answers, unsigned char symmetric,
               unsigned char connectivity) {
  {
    std::lock_guard<std::mutex> guard(statuses.lock);
    statuses.reports.emplace_back(sent, answers, symmetric, connectivity);
  }
  statuses.changed.notify_all();
}

// A PONG introducing `peer` for `session`, with no addresses (the punching
// sends nowhere), as the stand-in's first server sends it to `port`.
void send_pong(stand_in::rendezvous_server& server, uint16_t port, const std::string& session,
               const std::string& peer, uint32_t public_ip = 0, uint32_t local_ip = 0) {
  p2p_pong p{};
  p.public_ip = public_ip;
  p.local_ips[0] = local_ip;
  p.public_port = 40001;
  std::memcpy(p.session_id, bytes(id32(session)), P2P_ID_SIZE);
  std::memcpy(p.peer_id, bytes(id32(peer)), P2P_ID_SIZE);
  std::vector<unsigned char> d(P2P_PONG_SIZE);
  p2p_build_pong(d.data(), &p);
  server.send_raw(0, port, d.data(), d.size());
}

class P2pRendezvous : public ::testing::Test {
 protected:
  void SetUp() override {
    confine();
    p2p_set_log_level(P2P_LOG_DEBUG);
    std::lock_guard<std::mutex> guard(statuses.lock);
    statuses.reports.clear();
  }
  context_ptr start(uint16_t server_port, const std::string& own_id = context_options().own_id) {
    context_options options;
    options.server_port = server_port;
    options.own_id = own_id;
    options.status = on_status;
    return start_context(options);
  }
  log_catcher log;
};

TEST_F(P2pRendezvous, FirstStatusComesAtTheFourthPing) {
  const struct {
    const char* mode;
    stand_in::rendezvous_options options;
    status_report first, second;
  } table[] = {
      {"plain NAT", {}, {3, 3, 0, 1}, {6, 6, 0, 1}},
      {"fake symmetric", {0, 0, true}, {3, 3, 1, 1}, {6, 6, 1, 1}},
      {"no answers", {0, 0, false, true}, {3, 0, 1, 0}, {6, 0, 1, 0}},
  };
  p2p_set_intervals(60, 0, 0);
  for (const auto& row : table) {
    SCOPED_TRACE(row.mode);
    {
      std::lock_guard<std::mutex> guard(statuses.lock);
      statuses.reports.clear();
    }
    stand_in::rendezvous_server server(row.options);
    ASSERT_TRUE(server.start());
    context_ptr ctx = start(server.port1());
    ASSERT_TRUE(statuses.wait_for(2));
    ctx.reset();
    auto reports = statuses.all();
    EXPECT_EQ(reports[0], row.first);
    EXPECT_EQ(reports[1], row.second);
  }
}

// Ping 1 goes to the server we were given; its answer names the other port,
// and from the next ping on the pings alternate. Until that answer is in (on
// a loaded machine the next ping may leave first) every ping goes to the
// server we were given. The loop thread logs each ping as it sends it and
// each answer as it takes it, so the log holds them in the order they
// happened.
TEST_F(P2pRendezvous, PingsAlternateBetweenTheServerAndTheAlternateItNames) {
  p2p_set_intervals(60, 0, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1());
  // The alternate's answer ends the symmetric-NAT guess; four pings more.
  ASSERT_TRUE(log.wait_for("NAT TYPE CHANGE DETECTED: 1 -> 0"));
  ASSERT_TRUE(log.wait_for("[PING]:", log.count("[PING]:") + 4));
  ctx.reset();
  const std::string named = "<---127.0.0.1:" + std::to_string(server.port1()) + "[PING RSP]";
  bool alternate_known = false;
  size_t pings = 0, alternating = 0;
  for (const std::string& line : log.lines()) {
    if (line.find(named) != std::string::npos) alternate_known = true;
    auto at = line.find("--->127.0.0.1:");
    if (at == std::string::npos || line.find("[PING]:") == std::string::npos) continue;
    const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(at + 14)));
    const bool to_alternate = alternate_known && pings % 2 == 1;
    EXPECT_EQ(port, to_alternate ? server.port2() : server.port1()) << "ping " << pings + 1;
    alternating += alternate_known;
    ++pings;
  }
  EXPECT_GE(alternating, 4u);
  EXPECT_EQ(log.count("NAT TYPE CHANGE DETECTED: 1 -> 0"), 1u);
}

// The second server's first answer is lost on the way: the first report
// waits for its next answer rather than call the NAT symmetric.
TEST_F(P2pRendezvous, AReportWaitsForTheSecondServersAnswer) {
  p2p_set_intervals(60, 0, 0);
  udp_socket first, second;
  context_ptr ctx = start(first.port());
  const uint16_t own = p2p_local_port(ctx.get());
  std::atomic<bool> done{false};
  std::thread servers([&] {
    int pings_to_second = 0;
    while (!done) {
      for (udp_socket* server : {&first, &second}) {
        std::vector<unsigned char> ping = server->receive(5ms);
        if (ping.size() < P2P_PING_SIZE || ping[3] != P2P_PING) continue;
        if (server == &second && pings_to_second++ == 0) continue;  // lost
        p2p_ping_rsp rsp{};
        rsp.public_ip = ip("127.0.0.1");
        rsp.public_port = own;
        std::memcpy(rsp.id, bytes(id32(context_options().own_id)), P2P_ID_SIZE);
        rsp.alternate_ip = ip("127.0.0.1");
        rsp.alternate_port = server == &first ? second.port() : first.port();
        std::vector<unsigned char> answer(P2P_PING_RSP_SIZE);
        p2p_build_ping_rsp(answer.data(), &rsp);
        server->send_to(own, answer);
      }
    }
  });
  bool reported = statuses.wait_for(1);
  done = true;
  servers.join();
  ctx.reset();
  ASSERT_TRUE(reported);
  status_report report = statuses.all()[0];
  EXPECT_EQ(std::get<2>(report), 0) << "a lost answer made the NAT look symmetric";
  EXPECT_EQ(std::get<3>(report), 1);
}

// Answers and introductions forged by the test arrive in order before the
// stop datagram, so once the loop has stopped the context can be read.
TEST_F(P2pRendezvous, PingAnswersCountOnlyForThisDeviceAndOnlyTheServerNamesAnAlternate) {
  const struct {
    const char* who;
    bool from_server;
    std::string id;
    size_t length;
    uint32_t counted;
    unsigned servers;
  } table[] = {
      {"another device's answer", true, id32("someone-else"), P2P_PING_RSP_SIZE, 0, 1},
      {"our answer", true, id32("me"), P2P_PING_RSP_SIZE, 1, 2},
      {"our answer, one byte short", true, id32("me"), P2P_PING_RSP_SIZE - 1, 0, 1},
      {"our answer from a stranger", false, id32("me"), P2P_PING_RSP_SIZE, 1, 1},
  };
  p2p_set_intervals(60000, 0, 0);
  for (const auto& row : table) {
    SCOPED_TRACE(row.who);
    stand_in::rendezvous_server server({0, 0, false, true});  // answers nothing itself
    ASSERT_TRUE(server.start());
    context_ptr ctx = start(server.port1(), "me");
    p2p_ping_rsp rsp{};
    rsp.public_ip = ip("127.0.0.1");
    rsp.public_port = 4000;
    std::memcpy(rsp.id, bytes(row.id), P2P_ID_SIZE);
    rsp.alternate_ip = ip("127.0.0.1");
    rsp.alternate_port = server.port2();
    std::vector<unsigned char> datagram(P2P_PING_RSP_SIZE);
    p2p_build_ping_rsp(datagram.data(), &rsp);
    datagram.resize(row.length);
    udp_socket stranger;
    if (row.from_server)
      server.send_raw(0, p2p_local_port(ctx.get()), datagram.data(), datagram.size());
    else
      stranger.send_to(p2p_local_port(ctx.get()), datagram);
    p2p_stop(ctx.get());
    EXPECT_EQ(ctx->ping_responses, row.counted);
    EXPECT_EQ(ctx->server_count, row.servers);
    // Only the server's own view of us is taken.
    EXPECT_EQ(ctx->public_view[0].port, row.from_server && row.counted ? 4000 : 0);
  }
}

TEST_F(P2pRendezvous, PongCreatesAServingSessionAndARepeatIsIgnored) {
  p2p_set_intervals(60000, 60000, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1(), "serving-device");
  ASSERT_TRUE(log.wait_for("[PING RSP]"));

  // No addresses, so that the punching sends nowhere.
  stand_in::rendezvous_peer first;
  first.id = id32("first-requester");
  first.public_port = 40001;
  first.private_port = 40002;
  stand_in::rendezvous_peer second = first;
  second.id = id32("second-requester");
  const std::string session = "0123456789abcdef0123456789abcdef";
  // Sent at once, as to a peer asked for something.
  server.queue_pong("serving-device", session, first, true);
  server.queue_pong("serving-device", session, second, true);
  ASSERT_TRUE(log.wait_for("[PONG]", 2));
  p2p_stop(ctx.get());

  p2p_session* s = p2p_session_find(ctx.get(), bytes(session));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->resources, nullptr);
  ASSERT_NE(s->targets, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->targets->id), 32), first.id);
  EXPECT_EQ(s->targets->public_port, 40001);
  EXPECT_EQ(s->targets->private_port, 40002);
  EXPECT_EQ(s->targets->next, nullptr);
  EXPECT_EQ(log.count("Created new p2p session (id: " + session + "): pong: 1"), 1u);
}

TEST_F(P2pRendezvous, OnlyARendezvousServerMayIntroduceADevice) {
  p2p_set_intervals(60000, 60000, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1(), "serving-device");
  ASSERT_TRUE(log.wait_for("[PING RSP]"));  // port 2 is known now too

  auto pong = [](const std::string& session) {
    p2p_pong p{};  // no addresses: the punching sends nowhere
    p.public_port = 40001;
    std::memcpy(p.session_id, bytes(id32(session)), P2P_ID_SIZE);
    std::memcpy(p.peer_id, bytes(id32("requester")), P2P_ID_SIZE);
    std::vector<unsigned char> d(P2P_PONG_SIZE);
    p2p_build_pong(d.data(), &p);
    return d;
  };
  const uint16_t port = p2p_local_port(ctx.get());
  udp_socket stranger;
  stranger.send_to(port, pong("from a stranger"));
  std::vector<unsigned char> first = pong("from server 1"), second = pong("from server 2");
  server.send_raw(0, port, first.data(), first.size());
  server.send_raw(1, port, second.data(), second.size());
  p2p_stop(ctx.get());

  EXPECT_EQ(p2p_session_find(ctx.get(), bytes(id32("from a stranger"))), nullptr);
  EXPECT_NE(p2p_session_find(ctx.get(), bytes(id32("from server 1"))), nullptr);
  EXPECT_NE(p2p_session_find(ctx.get(), bytes(id32("from server 2"))), nullptr);
  EXPECT_EQ(log.count("Ignoring a PONG from 127.0.0.1:" + std::to_string(stranger.port())), 1u);
}

// Each session a PONG opens punches the addresses the PONG names, so PONGs
// open no more sessions than their budget allows: 20 a minute for one peer,
// 60 in all. A peer that floods leaves room for the others.
TEST_F(P2pRendezvous, PongsOpenNoMoreSessionsThanTheirBudget) {
  const struct {
    const char* flood;
    unsigned peers;  // the flood's PONGs name these in turn
    unsigned pongs;
    size_t opened;
    bool another_peer_gets_in;
  } table[] = {
      {"one peer", 1, 30, P2P_PONG_SESSIONS_PER_PEER, true},
      {"two peers", 2, 50, 2 * P2P_PONG_SESSIONS_PER_PEER, true},
      {"seventy peers", 70, 70, P2P_PONG_SESSIONS_IN_ALL, false},
  };
  p2p_set_intervals(60000, 60000, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  for (const auto& row : table) {
    SCOPED_TRACE(row.flood);
    log_catcher lines;
    context_ptr ctx = start(server.port1(), "serving-device");
    const uint16_t port = p2p_local_port(ctx.get());
    for (unsigned i = 0; i < row.pongs; ++i)
      send_pong(server, port, "flood-" + std::to_string(i),
                "flooding-peer-" + std::to_string(i % row.peers));
    send_pong(server, port, "one-more-of-the-flood", "flooding-peer-0");
    send_pong(server, port, "another-peer-session", "another-peer");
    p2p_stop(ctx.get());

    size_t opened = 0;
    for (p2p_session* s = ctx->sessions; s != nullptr; s = s->next) opened += s->from_pong;
    const bool got_in = p2p_session_find(ctx.get(), bytes(id32("another-peer-session")));
    EXPECT_EQ(opened, row.opened + got_in);
    EXPECT_EQ(got_in, row.another_peer_gets_in);
    EXPECT_EQ(p2p_session_find(ctx.get(), bytes(id32("one-more-of-the-flood"))), nullptr);
    // The first refusal has a line of its own; the rest are counted.
    EXPECT_EQ(lines.count("WARNING: Refusing the PONG of p2p session "), 1u);
    EXPECT_EQ(lines.count("WARNING: Refusing the PONG of p2p session flood-" +
                          std::to_string(row.opened) + " for peer flooding-peer-"),
              1u);
  }
}

// PONGs spoofed from a server's address that name peers of their own spend
// the common budget; a PONG that introduces a device the service named, at
// the addresses it gave, still opens its session from an allowance of its
// own. The PONG carries nothing a spoofer cannot copy: one naming the
// device at other addresses spends the common budget, and one who copies
// the device's id and addresses spends that device's allowance too.
TEST_F(P2pRendezvous, ASpoofedPongFloodLeavesTheDevicesTheServiceNamedTheirSessions) {
  const uint32_t home = ip("127.0.0.1"), lan = ip("127.0.0.3"), other = ip("127.0.0.4");
  const struct {
    const char* pong;
    const char* peer;
    uint32_t public_ip, local_ip;
    bool opened;
  } table[] = {
      {"the named device at its addresses", "named-device", home, lan, true},
      {"at its public address alone", "named-device", home, 0, true},
      {"at another public address", "named-device", other, lan, false},
      {"naming a local address not given", "named-device", home, other, false},
      {"another device", "unnamed-device", home, lan, false},
  };
  p2p_set_intervals(60000, 60000, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1(), "serving-device");
  const uint16_t port = p2p_local_port(ctx.get());
  p2p_known_peer named{};
  std::memcpy(named.hole_punch_id, bytes(id32("named-device")), P2P_ID_SIZE);
  named.public_ip = home;
  named.local_ips[0] = lan;
  p2p_set_known_peers(ctx.get(), &named, 1);
  // The flood: a PONG a peer, as many as the common budget holds and more.
  for (unsigned i = 0; i < P2P_PONG_SESSIONS_IN_ALL + 10; ++i)
    send_pong(server, port, "flood-" + std::to_string(i), "flooding-peer-" + std::to_string(i));
  for (const auto& row : table)
    send_pong(server, port, row.pong, row.peer, row.public_ip, row.local_ip);
  // A spoofer who copies the named device's id and addresses.
  for (unsigned i = 0; i < P2P_PONG_SESSIONS_PER_PEER; ++i)
    send_pong(server, port, "copied-" + std::to_string(i), "named-device", home, lan);
  p2p_stop(ctx.get());
  for (const auto& row : table) {
    SCOPED_TRACE(row.pong);
    EXPECT_EQ(p2p_session_find(ctx.get(), bytes(id32(row.pong))) != nullptr, row.opened);
  }
  size_t copied = 0;
  for (unsigned i = 0; i < P2P_PONG_SESSIONS_PER_PEER; ++i)
    copied += p2p_session_find(ctx.get(), bytes(id32("copied-" + std::to_string(i)))) != nullptr;
  EXPECT_EQ(copied, P2P_PONG_SESSIONS_PER_PEER - 2u);
}

// The warning of a refused PONG shows the bytes of its ids that are not
// printable escaped: a PONG cannot write control sequences or lines of its
// own into the log.
TEST_F(P2pRendezvous, ARefusedPongsIdsAreEscapedInItsWarning) {
  p2p_set_intervals(60000, 60000, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1(), "serving-device");
  const uint16_t port = p2p_local_port(ctx.get());
  for (int i = 0; i < P2P_PONG_SESSIONS_PER_PEER; ++i)
    send_pong(server, port, "allowed-" + std::to_string(i), "odd\rpeer");
  send_pong(server, port, "odd\x1b[2J\nline\\\xff", "odd\rpeer");
  ASSERT_TRUE(log.wait_for("Refusing the PONG"));
  p2p_stop(ctx.get());
  const std::vector<std::string> lines = log.lines();
  auto refused = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Refusing the PONG") != std::string::npos;
  });
  ASSERT_NE(refused, lines.end());
  EXPECT_NE(refused->find("p2p session odd\\x1b[2J\\x0aline\\\\\\xff for peer odd\\x0dpeer:"),
            std::string::npos)
      << *refused;
  EXPECT_EQ(refused->find('\x1b'), std::string::npos);
  EXPECT_EQ(refused->find('\n'), refused->size() - 1);
}

// A server sends each device of a session its PONG with several pings (and
// the requester one too), so PONGs of a session keep coming after the
// session is over: a transfer of a small song ends within a ping. Such a
// PONG opened the session again on either side, with nothing to do but
// connect to the other device and hold that connection until the stall
// deadline; a run of songs from one peer filled the connections one
// address may hold, and the next session's connection was never accepted
// ("failed enet connection" after ENet's time-out).
TEST_F(P2pRendezvous, APongForASessionThatIsOverOpensNothing) {
  p2p_set_intervals(60000, 60000, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1(), "either-device");
  ASSERT_TRUE(log.wait_for("[PING RSP]"));
  const uint16_t port = p2p_local_port(ctx.get());

  auto pong = [](const std::string& session) {
    p2p_pong p{};  // no addresses: the punching sends nowhere
    p.public_port = 40001;
    std::memcpy(p.session_id, bytes(id32(session)), P2P_ID_SIZE);
    std::memcpy(p.peer_id, bytes(id32("other-device")), P2P_ID_SIZE);
    std::vector<unsigned char> d(P2P_PONG_SIZE);
    p2p_build_pong(d.data(), &p);
    return d;
  };
  auto send_pong = [&](const std::string& session) {
    std::vector<unsigned char> d = pong(session);
    server.send_raw(0, port, d.data(), d.size());
  };
  auto created = [&](const std::string& session) {
    return log.count("Created new p2p session (id: " + id32(session).substr(0, 32));
  };
  auto end = [&](const std::string& session) {
    p2p_terminate_session(ctx.get(), bytes(id32(session)));
    return log.wait_for("Destroying session " + session);
  };

  // The serving side: its session came from a PONG and is over.
  const std::string served = "served0123456789abcdef0123456789";
  send_pong(served);
  ASSERT_TRUE(log.wait_for("Created new p2p session (id: " + served + "): pong: 1"));
  ASSERT_TRUE(end(served));

  // The requesting side: its posted session is over.
  const std::string requested = "requested0123456789abcdef0123456";
  p2p_request_record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.session_id, bytes(id32(requested)), P2P_ID_SIZE);
  std::memcpy(r.resources[0].id, "rd", 2);
  r.resources[0].id_length = 2;
  r.resource_count = 1;
  r.peers[0].public_port = htons(40001);
  std::memcpy(r.peers[0].hole_punch_id, bytes(id32("other-device")), P2P_ID_SIZE);
  r.peer_count = 1;
  p2p_post_request(ctx.get(), &r);
  ASSERT_TRUE(log.wait_for("Created new p2p session (id: " + requested + "): pong: 0"));
  ASSERT_TRUE(end(requested));

  // Late PONGs of both, then one of a new session: datagrams from one
  // sender are handled in order, so the late ones have been seen once the
  // new session is there.
  send_pong(served);
  send_pong(requested);
  const std::string fresh = "fresh0123456789abcdef0123456789a";
  send_pong(fresh);
  ASSERT_TRUE(log.wait_for("Created new p2p session (id: " + fresh + "): pong: 1"));
  p2p_stop(ctx.get());

  EXPECT_EQ(created(served), 1u);
  EXPECT_EQ(created(requested), 1u);
  EXPECT_EQ(p2p_session_find(ctx.get(), bytes(id32(served))), nullptr);
  EXPECT_EQ(p2p_session_find(ctx.get(), bytes(id32(requested))), nullptr);
  EXPECT_NE(p2p_session_find(ctx.get(), bytes(id32(fresh))), nullptr);
}

// Only an exchange that is over is remembered: a session that failed may
// be opened again by a later PONG of the servers (its other side may still
// be there).
TEST_F(P2pRendezvous, APongOfASessionThatFailedOpensItAgain) {
  p2p_set_intervals(60000, 60000, 100);
  p2p_set_session_limits(300, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_ptr ctx = start(server.port1(), "either-device");
  ASSERT_TRUE(log.wait_for("[PING RSP]"));
  p2p_pong p{};  // no addresses: the punching sends nowhere
  p.public_port = 40001;
  const std::string session = "stalled0123456789abcdef012345678";
  std::memcpy(p.session_id, bytes(id32(session)), P2P_ID_SIZE);
  std::memcpy(p.peer_id, bytes(id32("other-device")), P2P_ID_SIZE);
  std::vector<unsigned char> d(P2P_PONG_SIZE);
  p2p_build_pong(d.data(), &p);
  const uint16_t port = p2p_local_port(ctx.get());

  server.send_raw(0, port, d.data(), d.size());
  ASSERT_TRUE(log.wait_for("Created new p2p session (id: " + session + ")"));
  ASSERT_TRUE(log.wait_for("p2p session " + session + " made no progress"));
  server.send_raw(0, port, d.data(), d.size());
  EXPECT_TRUE(log.wait_for("Created new p2p session (id: " + session + ")", 2));
  p2p_stop(ctx.get());
  p2p_set_session_limits(60000, 3600000);
}

std::atomic<int> early_result{-1};

unsigned char serve_small(const unsigned char*, unsigned char, const unsigned char*, const char*,
                          unsigned char* buffer, uint32_t offset, uint32_t length, uint32_t* count,
                          void**) {
  const uint32_t size = 3000;  // three blocks
  uint32_t n = offset >= size ? 0 : std::min(length, size - offset);
  std::memset(buffer, 'x', n);
  *count = n;
  return 1;
}

void note_result(const unsigned char*, unsigned char, const char*, unsigned char result, void*) {
  early_result = result;
}

// The servers send the requester a PONG of its own session too. When it
// comes before the requester has posted the session (its peer lookup's
// answer waits in a queue), the requester opens a serving side of its own
// session, which punches and connects to the other device. The posted
// session then replaced it, and the disconnect that ended it ended the
// other device's side as well: the transfer found nobody to serve it.
// The posted session takes over the connections instead.
TEST_F(P2pRendezvous, ARequesterWhosePongCameFirstKeepsItsConnections) {
  p2p_set_intervals(60000, 200, 0);
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  context_options options;
  options.server_port = server.port1();
  options.own_id = "serving-device";
  options.feeder = serve_small;
  context_ptr serving = start_context(options);
  options.own_id = "requesting-device";
  options.feeder = nullptr;
  context_ptr requesting = start_context(options);
  ASSERT_TRUE(log.wait_for("[PING RSP]", 2));

  const std::string session = "early0123456789abcdef0123456789a";
  auto pong_to = [&](const context_ptr& to, const context_ptr& about, const char* about_id) {
    p2p_pong p{};
    p.public_ip = ip("127.0.0.1");
    p.public_port = p2p_local_port(about.get());
    p.private_port = p.public_port;
    std::memcpy(p.session_id, bytes(session), P2P_ID_SIZE);
    std::memcpy(p.peer_id, bytes(id32(about_id)), P2P_ID_SIZE);
    std::vector<unsigned char> d(P2P_PONG_SIZE);
    p2p_build_pong(d.data(), &p);
    server.send_raw(0, p2p_local_port(to.get()), d.data(), d.size());
  };
  pong_to(serving, requesting, "requesting-device");
  pong_to(requesting, serving, "serving-device");
  ASSERT_TRUE(log.wait_for("Created new p2p session (id: " + session + "): pong: 1", 2));
  // Both sides hold the connection (one side connects, or both).
  ASSERT_TRUE(log.wait_for("Registering connection:", 2));

  p2p_request_record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.session_id, bytes(session), P2P_ID_SIZE);
  r.saver_finished = note_result;
  std::memcpy(r.resources[0].id, "rd", 2);
  r.resources[0].id_length = 2;
  r.resource_count = 1;
  r.peers[0].public_ip = ip("127.0.0.1");
  r.peers[0].public_port = htons(p2p_local_port(serving.get()));
  r.peers[0].private_port = r.peers[0].public_port;
  std::memcpy(r.peers[0].hole_punch_id, bytes(id32("serving-device")), P2P_ID_SIZE);
  r.peer_count = 1;
  p2p_post_request(requesting.get(), &r);

  // The side its PONG opened ends first, then the posted one with its
  // result reported.
  ASSERT_TRUE(log.wait_for("Destroying session " + session, 2, 10s));
  EXPECT_EQ(early_result, 0);
  EXPECT_EQ(log.count("TRANSFER (rd) took"), 1u);
  EXPECT_EQ(log.count("Detected already existing"), 0u);
}

TEST_F(P2pRendezvous, TwoDevicesMeetThroughTheStandInAndConnect) {
  // The request is posted long before the requesting device's next ping
  // brings the PONG that the stand-in queued for it too, and the punching
  // outlasts the serving device's next ping, which brings its PONG.
  p2p_set_intervals(500, 200, 0);
  // Seen as behind a symmetric NAT, each device punches the other's port
  // alone rather than the ports around it, which may be anyone's.
  stand_in::rendezvous_server server({0, 0, true});
  ASSERT_TRUE(server.start());
  context_ptr serving = start(server.port1(), "serving-device");
  context_ptr requesting = start(server.port1(), "requesting-device");
  auto online = [&](const char* id) {
    auto limit = std::chrono::steady_clock::now() + 5s;
    while (!server.find(id) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    return server.find(id).has_value();
  };
  ASSERT_TRUE(online("serving-device"));
  ASSERT_TRUE(online("requesting-device"));

  // What the web service's peer lookup hands the requesting device.
  stand_in::rendezvous_session session = server.open_session("requesting-device");
  ASSERT_EQ(session.peers.size(), 1u);
  const stand_in::rendezvous_peer& peer = session.peers[0];
  p2p_request_record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.session_id, session.id.data(), P2P_ID_SIZE);
  std::memcpy(r.resources[0].id, "rd", 2);
  r.resources[0].id_length = 2;
  r.resource_count = 1;
  r.peers[0].public_ip = peer.public_ip;
  r.peers[0].public_port = htons(peer.public_port);
  std::copy(peer.local_ips.begin(), peer.local_ips.end(), r.peers[0].local_ips);
  r.peers[0].private_port = htons(peer.private_port);
  std::memcpy(r.peers[0].hole_punch_id, peer.id.data(), P2P_ID_SIZE);
  r.peer_count = 1;
  p2p_post_request(requesting.get(), &r);

  // The serving device learns of the session from its PONG, the requesting
  // one ignores its own; both punch, connect and register.
  EXPECT_TRUE(log.wait_for("Created new p2p session (id: " + session.id + "): pong: 1"));
  EXPECT_TRUE(log.wait_for("Registering connection:", 2));
  EXPECT_TRUE(log.wait_for("[ENET_CONNECTED]p2p session " + session.id));
  EXPECT_EQ(log.count("Created new p2p session (id: " + session.id + ")"), 2u);
  EXPECT_EQ(log.count("Detected already existing"), 0u);
}

}  // namespace
