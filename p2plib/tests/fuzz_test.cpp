// Hostile datagrams: random and mutated datagrams of every type and length
// sent into a running context from loopback and from another address. The
// context must neither crash nor trip a sanitizer, and must still ping and
// count the answers afterwards.
//
// P2P_FUZZ_DATAGRAMS sets the number of datagrams (20000 by default; `make
// p2p-fuzz` sends a million under AddressSanitizer), P2P_FUZZ_SEED the seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "p2p_datagrams.h"
#include "p2p_test_support.h"
#include "rendezvous_server.h"

namespace {

using namespace p2p_test;

struct report {
  uint32_t sent = 0, answers = 0;
};
std::mutex reports_lock;
std::condition_variable reports_changed;
std::vector<report> reports;

void on_status(uint32_t sent, uint32_t answers, unsigned char, unsigned char) {
  {
    std::lock_guard<std::mutex> guard(reports_lock);
    reports.push_back({sent, answers});
  }
  reports_changed.notify_all();
}

// Waits for a report after the `after`-th one; returns it, or sent 0.
report next_report(size_t after) {
  std::unique_lock<std::mutex> guard(reports_lock);
  if (!reports_changed.wait_for(guard, 10s, [&] { return reports.size() > after; })) return {};
  return reports[after];
}

size_t report_count() {
  std::lock_guard<std::mutex> guard(reports_lock);
  return reports.size();
}

unsigned long env_number(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::strtoul(text, nullptr, 10) : fallback;
}

class datagram_maker {
 public:
  datagram_maker(unsigned long seed, const std::string& own_id, uint16_t alternate_port)
      : _random(seed), _own_id(id32(own_id)), _alternate_port(alternate_port) {}

  std::vector<unsigned char> next() {
    std::vector<unsigned char> d;
    switch (pick(10)) {
      case 0:
        d = random_bytes(pick(700), pick(2) == 0);
        break;
      case 1:
        d = random_bytes(4097 + pick(900), true);
        break;  // past the receive buffer
      default:
        d = mutate(valid());
        break;
    }
    keep_addresses_safe(d);
    return d;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(_random() % n); }

  std::vector<unsigned char> random_bytes(size_t n, bool ours) {
    std::vector<unsigned char> d(n);
    for (auto& b : d) b = static_cast<unsigned char>(_random());
    if (ours && n >= 3) d[0] = d[1] = 0, d[2] &= 0xf0;
    return d;
  }

  // A session id from a small pool, so that sessions repeat and stay few.
  std::string session() { return id32("fuzz-session-" + std::to_string(pick(16))); }
  std::string peer() {
    return pick(3) == 0 ? _own_id : id32("fuzz-peer-" + std::to_string(pick(8)));
  }
  uint32_t address() { return pick(2) == 0 ? 0 : htonl(0x0a000000u | pick(1u << 24)); }

  std::vector<unsigned char> valid() {
    static const int types[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 0, 12, 200};
    int type = types[pick(sizeof types / sizeof types[0])];
    std::vector<unsigned char> d(600);
    size_t n = 0;
    switch (type) {
      case P2P_HOLE_PUNCH:
      case P2P_ENET_CONNECTED: {
        p2p_id_pair pair;
        std::memcpy(pair.session_id, bytes(session()), 32);
        std::memcpy(pair.sender_id, bytes(peer()), 32);
        n = p2p_build_id_pair(d.data(), type, &pair);
        break;
      }
      case P2P_PONG: {
        p2p_pong pong{};
        pong.public_ip = address();
        pong.public_port = static_cast<uint16_t>(_random());
        pong.private_port = static_cast<uint16_t>(_random());
        std::memcpy(pong.session_id, bytes(session()), 32);
        std::memcpy(pong.peer_id, bytes(peer()), 32);
        n = p2p_build_pong(d.data(), &pong);
        break;
      }
      case P2P_PING_RSP: {
        p2p_ping_rsp rsp{};
        rsp.public_ip = htonl(0x7f000001);
        rsp.public_port = static_cast<uint16_t>(_random());
        std::memcpy(rsp.id, bytes(peer()), 32);
        n = p2p_build_ping_rsp(d.data(), &rsp);
        break;
      }
      case P2P_TERMINATE:
      case P2P_RESUME_FEEDER:
        n = p2p_build_session_notice(d.data(), type, bytes(session()));
        break;
      case P2P_SET_OFFSET: {
        p2p_set_offset offset{};
        std::memcpy(offset.session_id, bytes(session()), 32);
        offset.resource_id_length = static_cast<unsigned char>(_random());
        offset.offset = static_cast<uint32_t>(_random());
        n = p2p_build_set_offset(d.data(), &offset);
        break;
      }
      case P2P_RESOURCE_REQUEST: {
        p2p_resource_request request{};
        request.offset = static_cast<uint32_t>(_random());
        request.length = static_cast<uint32_t>(_random());
        request.resource_id_length = static_cast<unsigned char>(_random());
        n = p2p_build_resource_request(d.data(), &request);
        break;
      }
      default: {
        size_t size = p2p_datagram_size(type);
        n = size != 0 ? size : 4 + pick(80);
        std::fill(d.begin(), d.begin() + n, 0);
        d[3] = static_cast<unsigned char>(type);
      }
    }
    d.resize(n);
    return d;
  }

  std::vector<unsigned char> mutate(std::vector<unsigned char> d) {
    switch (pick(4)) {
      case 0:
        d.resize(pick(static_cast<unsigned>(d.size()) + 1));
        break;  // cut short
      case 1: {
        size_t extra = pick(300);
        for (size_t i = 0; i < extra; ++i) d.push_back(static_cast<unsigned char>(_random()));
        break;
      }
      case 2:
        for (unsigned flips = 1 + pick(8); flips > 0 && !d.empty(); --flips)
          d[pick(static_cast<unsigned>(d.size()))] ^= static_cast<unsigned char>(1 + pick(255));
        break;
      default:
        break;  // as built
    }
    if (d.size() >= 3 && pick(8) == 0) d[2] = static_cast<unsigned char>(pick(16) << 4);
    return d;
  }

  // The library may send to what a datagram names: keep every such address
  // off the loopback network (the confinement drops it) or at the stand-in,
  // so that no other program on this machine gets our datagrams.
  void keep_addresses_safe(std::vector<unsigned char>& d) {
    if (!p2p_is_own_datagram(d.data(), d.size())) return;
    auto put = [&](size_t at, uint32_t ip) {
      if (d.size() >= at + 4) std::memcpy(&d[at], &ip, 4);
    };
    if (d[3] == P2P_PONG) {
      put(4, address());
      for (size_t at = 12; at < 28; at += 4) put(at, address());
    } else if (d[3] == P2P_PING_RSP && d.size() >= P2P_PING_RSP_SIZE) {
      bool stand_in = pick(2) == 0;
      put(42, stand_in ? htonl(0x7f000001) : address());
      d[46] = static_cast<unsigned char>(_alternate_port >> 8);
      d[47] = static_cast<unsigned char>(_alternate_port);
    }
  }

  std::mt19937_64 _random;
  std::string _own_id;
  uint16_t _alternate_port;
};

TEST(P2pFuzz, HostileDatagramsLeaveTheContextAnsweringItsPings) {
  confine();
  p2p_set_log_level(P2P_LOG_DEBUG);  // the markers' lines
  p2p_set_intervals(50, 100, 0);
  const unsigned long count = env_number("P2P_FUZZ_DATAGRAMS", 20000);
  const unsigned long seed = env_number("P2P_FUZZ_SEED", 46);
  const unsigned long batch = 200;

  stand_in::rendezvous_server server;
  ASSERT_TRUE(server.start());
  log_catcher log;
  log.keep_only("marker-");
  context_options options;
  options.server_port = server.port1();
  options.own_id = "fuzzed-device";
  options.status = on_status;
  int error = -1;
  context_ptr ctx(make_context(options, &error));
  ASSERT_TRUE(ctx);
  p2p_start(ctx.get());
  const uint16_t port = p2p_local_port(ctx.get());

  udp_socket loopback("127.0.0.1");
  udp_socket elsewhere("127.0.0.2");
  ASSERT_TRUE(elsewhere.bound());
  datagram_maker maker(seed, options.own_id, server.port2());
  std::mt19937 route(static_cast<unsigned>(seed));
  for (unsigned long sent = 0; sent < count;) {
    for (unsigned long i = 0; i < batch && sent < count; ++i, ++sent) {
      std::vector<unsigned char> d = maker.next();
      bool ours = p2p_is_own_datagram(d.data(), d.size());
      if (ours && d[3] == P2P_PONG && route() % 2 == 0) {
        server.send_raw(0, port, d.data(), d.size());  // PONGs count only from a server
        continue;
      }
      bool stop = ours && d[3] == P2P_STOP;
      (stop || route() % 4 == 0 ? elsewhere : loopback).send_to(port, d);
    }
    // A marker after each batch: once the loop has logged it, the batch
    // has been read and the socket's queue cannot overflow.
    ASSERT_TRUE(marker_read(loopback, port, sent)) << "the loop stopped reading at " << sent;
  }
  ASSERT_TRUE(p2p_is_running(ctx.get()));

  // Still pinging, and the stand-in's answers still counted.
  size_t seen = report_count();
  report before = next_report(seen);
  report after = next_report(seen + 1);
  EXPECT_GT(before.sent, 0u);
  EXPECT_GT(after.sent, before.sent);
  EXPECT_GT(after.answers, before.answers);
}

}  // namespace
