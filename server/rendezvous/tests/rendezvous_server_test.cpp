// The rendezvous stand-in as devices see it on loopback: its answers to
// pings from either port and in its test modes, its registry, the sessions
// it opens with their PONGs, and the web reply's number forms.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "p2p_datagrams.h"
#include "rendezvous_server.h"
#include "testing/udp_device.h"
#include "web_peers.h"

namespace {

using namespace std::chrono_literals;

// A device: one UDP socket on 127.0.0.1 that pings the stand-in.
using device = stand_in::testing::udp_device;

bool wait_registered(const stand_in::rendezvous_server& server, const std::string& id) {
  auto limit = std::chrono::steady_clock::now() + 5s;
  while (!server.find(id) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  return server.find(id).has_value();
}

TEST(RendezvousStandIn, AnswersFromThePortThatGotThePingNamingTheOther) {
  const struct {
    const char* mode;
    bool fake_symmetric;
    int port2_offset;
  } table[] = {{"plain", false, 0}, {"fake symmetric", true, 1}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.mode);
    stand_in::rendezvous_options options;
    options.fake_symmetric = row.fake_symmetric;
    stand_in::rendezvous_server server(options);
    ASSERT_TRUE(server.start());
    device me("device-a");
    for (int index : {0, 1}) {
      const uint16_t port = index == 0 ? server.port1() : server.port2();
      const uint16_t other = index == 0 ? server.port2() : server.port1();
      me.ping(port);
      uint16_t from = 0;
      p2p_ping_rsp rsp = me.answer(&from);
      EXPECT_EQ(from, port);
      EXPECT_EQ(rsp.public_ip, htonl(INADDR_LOOPBACK));
      EXPECT_EQ(rsp.public_port, me.port() + (index == 1 ? row.port2_offset : 0));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rsp.id), 32), me.id());
      EXPECT_EQ(rsp.alternate_ip, htonl(INADDR_LOOPBACK));
      EXPECT_EQ(rsp.alternate_port, other);
    }
  }
}

TEST(RendezvousStandIn, DropAllAnswersNothing) {
  stand_in::rendezvous_server server({0, 0, false, true});
  ASSERT_TRUE(server.start());
  device dropped("dropped"), answered("answered");
  dropped.ping(server.port1());
  auto limit = std::chrono::steady_clock::now() + 5s;
  while (server.datagrams_received() < 1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::yield();
  ASSERT_EQ(server.datagrams_received(), 1u);
  // Switched back, the stand-in answers again.
  server.set_drop_all(false);
  answered.ping(server.port1());
  answered.answer();
  EXPECT_FALSE(server.find("dropped"));
  EXPECT_EQ(server.pings_received(), 1u);
}

TEST(RendezvousStandIn, RegistryFeedsTheWebReplyInItsNumberForms) {
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  device requester("requester"), peer("peer-device");
  requester.ping(server.port1());
  peer.ping(server.port1(), inet_addr("192.168.1.2"), 0x1234);
  ASSERT_TRUE(wait_registered(server, "requester"));
  ASSERT_TRUE(wait_registered(server, "peer-device"));

  stand_in::online_peers_reply reply = stand_in::online_peers(server, "requester", false);
  EXPECT_TRUE(reply.p2p_session_id.empty());
  ASSERT_EQ(reply.peers.size(), 1u);
  const stand_in::web_peer& p = reply.peers[0];
  EXPECT_EQ(p.user_id, "peer-device");
  EXPECT_EQ(p.public_address, 0x0100007fu);  // 127.0.0.1, first octet lowest
  EXPECT_EQ(p.public_port, static_cast<uint16_t>((peer.port() >> 8) | (peer.port() << 8)));
  EXPECT_EQ(p.private_port, 0x3412);
  EXPECT_EQ(p.private_addresses, std::vector<uint32_t>{0x0201a8c0u});

  // Only the devices asked about.
  EXPECT_TRUE(stand_in::online_peers(server, "requester", false, {"another"}).peers.empty());
}

TEST(RendezvousStandIn, SessionPongsComeWithEachDevicesNextPing) {
  stand_in::rendezvous_options options;
  options.pong_peers_at_once = false;
  stand_in::rendezvous_server server(options);
  ASSERT_TRUE(server.start());
  device requester("requester"), peer("peer-device");
  requester.ping(server.port1());
  peer.ping(server.port2());
  requester.answer();
  peer.answer();

  stand_in::online_peers_reply reply = stand_in::online_peers(server, "requester", true);
  ASSERT_EQ(reply.p2p_session_id.size(), 32u);
  ASSERT_EQ(reply.peers.size(), 1u);

  const struct {
    const device* to;
    const device* about;
    uint16_t server_port;
  } table[] = {{&peer, &requester, server.port2()}, {&requester, &peer, server.port1()}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.to->id());
    row.to->ping(row.server_port);
    std::vector<unsigned char> d;
    uint16_t from = 0;
    ASSERT_TRUE(row.to->receive(P2P_PONG, &d, &from));
    EXPECT_EQ(from, row.server_port);
    p2p_pong pong{};
    ASSERT_TRUE(p2p_parse_pong(d.data(), d.size(), &pong));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.session_id), 32), reply.p2p_session_id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.peer_id), 32), row.about->id());
    EXPECT_EQ(pong.public_port, row.about->port());
    EXPECT_EQ(pong.public_ip, htonl(INADDR_LOOPBACK));
  }
}

// Nothing tells the stand-in that a PONG arrived: it comes again with the
// device's next two pings, and then no more.
TEST(RendezvousStandIn, APongComesWithThreePingsInCaseOneIsLost) {
  stand_in::rendezvous_options options;
  options.pong_peers_at_once = false;
  stand_in::rendezvous_server server(options);
  ASSERT_TRUE(server.start());
  device requester("requester"), peer("peer-device");
  requester.ping(server.port1());
  peer.ping(server.port1());
  requester.answer();
  peer.answer();
  ASSERT_EQ(server.open_session("requester").peers.size(), 1u);
  // Each answer goes out before the PONGs it brings, so a PONG shows up
  // between the answer to its ping and the next answer.
  std::vector<int> seen;
  for (int ping = 1; ping <= 5; ++ping) {
    std::vector<int> types = peer.ping_until_answer(server.port1());
    seen.insert(seen.end(), types.begin(), types.end());
  }
  const int rsp = P2P_PING_RSP, pong = P2P_PONG;
  EXPECT_EQ(seen, (std::vector<int>{rsp, pong, rsp, pong, rsp, pong, rsp, rsp}));
}

// A peer asked for something hears of the session at once, from the port
// its last PING went to, without waiting for its next ping (and again with
// that ping, in case the first was lost). The requester's PONG waits for
// its next ping: it opens its side of the session from the web reply, and
// an earlier PONG would open a second one there.
TEST(RendezvousStandIn, APeersPongGoesAtOnceTheRequestersWithItsNextPing) {
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  device requester("requester"), peer("peer-device");
  requester.ping(server.port1());
  peer.ping(server.port2());
  requester.answer();
  peer.answer();

  const std::string session = server.open_session("requester").id;
  std::vector<unsigned char> d;
  uint16_t from = 0;
  ASSERT_TRUE(peer.receive(P2P_PONG, &d, &from, 2000ms)) << "no PONG without a ping";
  EXPECT_EQ(from, server.port2());
  p2p_pong pong{};
  ASSERT_TRUE(p2p_parse_pong(d.data(), d.size(), &pong));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.session_id), 32), session);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pong.peer_id), 32), requester.id());
  EXPECT_EQ(pong.public_port, requester.port());

  EXPECT_FALSE(requester.receive(P2P_PONG, &d, nullptr, 300ms));
  const int rsp = P2P_PING_RSP, pong_type = P2P_PONG;
  EXPECT_EQ(requester.ping_until_answer(server.port1()), std::vector<int>{rsp});
  EXPECT_EQ(requester.ping_until_answer(server.port1()), (std::vector<int>{pong_type, rsp}));
  EXPECT_EQ(peer.ping_until_answer(server.port2()), std::vector<int>{rsp});
  EXPECT_EQ(peer.ping_until_answer(server.port2()), (std::vector<int>{pong_type, rsp}));
}

// A flood of PINGs under made-up ids: the registry never holds more than
// its cap, the device it knew stays known, and once the flood is over the
// made-up ids are forgotten.
// A device whose pings stop (it quit) is no longer online once it has been
// silent for one and a half of its ping intervals and a second, not after
// the whole online window; one that goes on pinging stays, and the silent
// one's next ping brings it back. The time is the test's (is_online at a
// given moment), as the neighbouring test does.
TEST(RendezvousStandIn, ADeviceWhosePingsStopLeavesTheOnlineListWithinSeconds) {
  stand_in::rendezvous_server server;  // the 30 s online window
  ASSERT_TRUE(server.start());
  device requester("requester"), gone("gone-device"), steady("steady-device");
  // Three pings each: the last two intervals of at most a second (a
  // shorter one counts as a second), so 2.5 s of silence is allowed.
  for (int i = 0; i < 3; ++i) {
    for (device* d : {&requester, &gone, &steady}) {
      d->ping(server.port1());
      d->answer();
    }
  }
  auto online = [&](const char* id) {
    for (const stand_in::rendezvous_peer& peer : server.online("requester"))
      if (peer.id.compare(0, std::strlen(id), id) == 0) return true;
    return false;
  };
  ASSERT_TRUE(online("gone-device"));
  const std::optional<stand_in::rendezvous_peer> quit = server.find(gone.id());
  ASSERT_TRUE(quit);
  EXPECT_TRUE(server.is_online(*quit, quit->last_seen + 2s));
  EXPECT_FALSE(server.is_online(*quit, quit->last_seen + 3s))
      << "still online 3 s after its last ping";
  EXPECT_LT(3s, server.online_window) << "it must leave before the online window is over";
  // The steady device goes on pinging: at that moment, with its last ping
  // a second before, it is online.
  std::optional<stand_in::rendezvous_peer> pinging = server.find(steady.id());
  ASSERT_TRUE(pinging);
  pinging->last_seen = quit->last_seen + 2s;
  EXPECT_TRUE(server.is_online(*pinging, quit->last_seen + 3s));
  EXPECT_TRUE(server.find("gone-device")) << "forgotten before the online window";
  gone.ping(server.port1());
  gone.answer();
  EXPECT_TRUE(online("gone-device"));
}

// A device pings the second server a moment after the first when it
// starts (its NAT check), then both in turn at its regular interval: the
// one short gap does not shorten the silence it may keep before it counts
// as gone, or every start would leave it offline for seconds.
TEST(RendezvousStandIn, TheQuickPingOfTheSecondServerDoesNotShortenTheAllowedSilence) {
  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  device starting("starting-device");
  starting.ping(server.port1());
  starting.answer();
  starting.ping(server.port2());
  starting.answer();
  const std::optional<stand_in::rendezvous_peer> seen = server.find(starting.id());
  ASSERT_TRUE(seen);
  EXPECT_TRUE(server.is_online(*seen, seen->last_seen + 5s))
      << "offline 5 s after its start, before its next regular ping";
  EXPECT_FALSE(server.is_online(*seen, seen->last_seen + 12s));
}

TEST(RendezvousStandIn, AFloodOfIdsIsCappedAndThenForgotten) {
  stand_in::rendezvous_options options;
  options.max_devices = 300;
  options.online_window = 300ms;
  stand_in::rendezvous_server server(options);
  ASSERT_TRUE(server.start());
  device known("known-device"), flood("flood");
  known.ping(server.port1());
  known.answer();
  std::mt19937 random(7);
  size_t sent = 1;
  for (int batch = 0; batch < 40; ++batch) {
    for (int i = 0; i < 50; ++i) {
      p2p_ping ping{};
      for (unsigned char& byte : ping.sender_id) byte = static_cast<unsigned char>(random());
      unsigned char d[P2P_PING_SIZE];
      p2p_build_ping(d, &ping);
      flood.send_raw(server.port1(), d, sizeof d);
    }
    known.ping(server.port1());
    sent += 51;
    auto limit = std::chrono::steady_clock::now() + 5s;
    while (server.datagrams_received() < sent && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    ASSERT_EQ(server.datagrams_received(), sent);
    ASSERT_LE(server.registry_size(), 300u);
  }
  EXPECT_GT(server.refused(), 0u);
  EXPECT_TRUE(server.find("known-device"));
  // The flood is over; the known device goes on pinging.
  auto limit = std::chrono::steady_clock::now() + 5s;
  while (server.registry_size() > 1 && std::chrono::steady_clock::now() < limit) {
    known.ping(server.port1());
    known.answer();
  }
  EXPECT_EQ(server.registry_size(), 1u);
  EXPECT_TRUE(server.find("known-device"));
}

}  // namespace
