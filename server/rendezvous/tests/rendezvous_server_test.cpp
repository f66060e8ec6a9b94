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
#include "web_peers.h"

namespace {

using namespace std::chrono_literals;

std::string id32(const std::string& text) {
  std::string id = text.substr(0, P2P_ID_SIZE);
  id.resize(P2P_ID_SIZE, '\0');
  return id;
}

// A device: one UDP socket on 127.0.0.1 that pings the stand-in.
class device {
 public:
  explicit device(const std::string& id) : _id(id32(id)) {
    _fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &size);
    _port = ntohs(a.sin_port);
  }
  ~device() { close(_fd); }

  uint16_t port() const { return _port; }
  const std::string& id() const { return _id; }

  void ping(uint16_t server_port, uint32_t local_ip = 0, uint16_t private_port = 0) const {
    p2p_ping ping{};
    ping.local_ips[0] = local_ip;
    ping.private_port = private_port;
    std::memcpy(ping.sender_id, _id.data(), P2P_ID_SIZE);
    unsigned char d[P2P_PING_SIZE];
    p2p_build_ping(d, &ping);
    send_raw(server_port, d, sizeof d);
  }
  void send_raw(uint16_t server_port, const void* data, size_t length) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(_fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram of `type` (others are skipped; -1 takes any); false
  // at the limit.
  bool receive(int type, std::vector<unsigned char>* out, uint16_t* from = nullptr) const {
    auto limit = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < limit) {
      pollfd fd{_fd, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      std::vector<unsigned char> d(P2P_RECEIVE_BUFFER);
      sockaddr_in source{};
      socklen_t size = sizeof source;
      ssize_t n = recvfrom(_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&source), &size);
      if (n < 4 || (type >= 0 && d[3] != type)) continue;
      d.resize(static_cast<size_t>(n));
      *out = d;
      if (from != nullptr) *from = ntohs(source.sin_port);
      return true;
    }
    return false;
  }
  // Pings and returns the types of what arrived up to and with the answer
  // (what the previous answer brought after it comes first).
  std::vector<int> ping_until_answer(uint16_t server_port) const {
    ping(server_port);
    std::vector<int> types;
    std::vector<unsigned char> d;
    while (receive(-1, &d)) {
      types.push_back(d[3]);
      if (d[3] == P2P_PING_RSP) break;
    }
    return types;
  }
  p2p_ping_rsp answer(uint16_t* from = nullptr) const {
    std::vector<unsigned char> d;
    p2p_ping_rsp rsp{};
    EXPECT_TRUE(receive(P2P_PING_RSP, &d, from));
    EXPECT_TRUE(p2p_parse_ping_rsp(d.data(), d.size(), &rsp));
    return rsp;
  }

 private:
  std::string _id;
  int _fd = -1;
  uint16_t _port = 0;
};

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
  stand_in::rendezvous_server server;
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
  stand_in::rendezvous_server server;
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

// A flood of PINGs under made-up ids: the registry never holds more than
// its cap, the device it knew stays known, and once the flood is over the
// made-up ids are forgotten.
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
