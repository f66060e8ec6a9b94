// Test helper: a device as the rendezvous stand-in sees it - one UDP socket
// on 127.0.0.1 that pings the servers with its hole-punch id and reads
// what they send back.
//
//   stand_in::testing::udp_device desk("desk");
//   desk.ping(server.port1());
//   p2p_ping_rsp rsp = desk.answer();
//
// Threads: one test thread.
#ifndef HARMOVANTA_SERVER_RENDEZVOUS_TESTING_UDP_DEVICE_H_
#define HARMOVANTA_SERVER_RENDEZVOUS_TESTING_UDP_DEVICE_H_

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "p2p_datagrams.h"

namespace stand_in {
namespace testing {

class udp_device {
 public:
  // `id`: the hole-punch id, zero-padded (or cut) to 32 bytes.
  explicit udp_device(const std::string& id) : _id(id.substr(0, P2P_ID_SIZE)) {
    _id.resize(P2P_ID_SIZE, '\0');
    _fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &size);
    _port = ntohs(a.sin_port);
  }
  ~udp_device() { close(_fd); }
  udp_device(const udp_device&) = delete;
  udp_device& operator=(const udp_device&) = delete;

  uint16_t port() const { return _port; }
  const std::string& id() const { return _id; }

  // A PING to 127.0.0.1:`server_port` naming one local address (network
  // order) and the private port.
  void ping(uint16_t server_port, uint32_t local_ip = 0, uint16_t private_port = 0) const {
    p2p_ping ping{};
    ping.local_ips[0] = local_ip;
    ping.private_port = private_port;
    std::memcpy(ping.sender_id, _id.data(), P2P_ID_SIZE);
    unsigned char d[P2P_PING_SIZE];
    p2p_build_ping(d, &ping);
    send_raw(server_port, d, sizeof d);
  }
  // Any bytes as one datagram to 127.0.0.1:`server_port`.
  void send_raw(uint16_t server_port, const void* data, size_t length) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(_fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram of `type` within `limit` (others are skipped; -1
  // takes any), and the port it came from.
  bool receive(int type, std::vector<unsigned char>* out, uint16_t* from = nullptr,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{_fd, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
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
  // The next PING RSP (a test failure when none comes).
  p2p_ping_rsp answer(uint16_t* from = nullptr) const {
    std::vector<unsigned char> d;
    p2p_ping_rsp rsp{};
    EXPECT_TRUE(receive(P2P_PING_RSP, &d, from));
    EXPECT_TRUE(p2p_parse_ping_rsp(d.data(), d.size(), &rsp));
    return rsp;
  }
  bool pong(p2p_pong* pong,
            std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    std::vector<unsigned char> d;
    return receive(P2P_PONG, &d, nullptr, limit) && p2p_parse_pong(d.data(), d.size(), pong);
  }

 private:
  std::string _id;
  int _fd = -1;
  uint16_t _port = 0;
};

}  // namespace testing
}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_RENDEZVOUS_TESTING_UDP_DEVICE_H_
