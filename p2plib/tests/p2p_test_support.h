// What the peer-to-peer library's tests share: a context owner, a log
// catcher, a UDP socket on a loopback address, and 32-byte ids.
#ifndef HARMOVANTA_P2PLIB_TESTS_P2P_TEST_SUPPORT_H_
#define HARMOVANTA_P2PLIB_TESTS_P2P_TEST_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "p2p.h"
#include "p2p_datagrams.h"
#include "p2p_log.h"
#include "p2p_testing.h"

namespace p2p_test {

using namespace std::chrono_literals;

inline std::string id32(const std::string& text) {
  std::string id = text.substr(0, P2P_ID_SIZE);
  id.resize(P2P_ID_SIZE, '\0');
  return id;
}

inline const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

inline uint32_t ip(const char* dotted) { return inet_addr(dotted); }

// The hole punches of sessions "marker-<n>" that a loop has handled (the
// datagram hook): the loop's log counts repeated datagrams, so it cannot
// tell that one was read.
class handled_markers {
 public:
  static handled_markers& instance() {
    static handled_markers markers;
    return markers;
  }
  void install() { p2p_set_datagram_hook(&handled_markers::hook, this); }
  bool wait_for(const std::string& session, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> guard(_lock);
    return _changed.wait_for(guard, limit, [&] { return _sessions.count(session) > 0; });
  }

 private:
  static void hook(const unsigned char* data, size_t length, void* user) {
    if (length < P2P_HOLE_PUNCH_SIZE || data[3] != P2P_HOLE_PUNCH) return;
    const std::string session(reinterpret_cast<const char*>(data) + 4,
                              strnlen(reinterpret_cast<const char*>(data) + 4, P2P_ID_SIZE));
    if (session.compare(0, 7, "marker-") != 0) return;
    auto* self = static_cast<handled_markers*>(user);
    {
      std::lock_guard<std::mutex> guard(self->_lock);
      self->_sessions.insert(session);
    }
    self->_changed.notify_all();
  }
  std::mutex _lock;
  std::condition_variable _changed;
  std::set<std::string> _sessions;
};

// Every test keeps its datagrams on the loopback network and advertises
// 127.0.0.1 as its only local address.
inline void confine() {
  handled_markers::instance().install();
  p2p_confine_to_loopback(1);
  uint32_t loopback = ip("127.0.0.1");
  p2p_set_local_addresses(&loopback, 1);
}

// Catches the library's log lines; tests wait for a line with a time limit.
class log_catcher {
 public:
  log_catcher() { p2p_set_log_sink(&log_catcher::sink, this); }
  ~log_catcher() { p2p_set_log_sink(nullptr, nullptr); }
  log_catcher(const log_catcher&) = delete;
  log_catcher& operator=(const log_catcher&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
  }
  size_t count(const std::string& part) const {
    std::lock_guard<std::mutex> guard(_lock);
    size_t n = 0;
    for (const std::string& line : _lines) n += line.find(part) != std::string::npos;
    return n;
  }
  // Waits until `n` lines contain `part`; false at the time limit.
  bool wait_for(const std::string& part, size_t n = 1,
                std::chrono::milliseconds limit = 10s) const {
    std::unique_lock<std::mutex> guard(_lock);
    return _changed.wait_for(guard, limit, [&] {
      size_t seen = 0;
      for (const std::string& line : _lines) seen += line.find(part) != std::string::npos;
      return seen >= n;
    });
  }
  // Keep only lines containing one of `parts` (long runs).
  void keep_only(std::initializer_list<const char*> parts) {
    std::lock_guard<std::mutex> guard(_lock);
    _filters.assign(parts.begin(), parts.end());
  }
  void keep_only(const std::string& part) { keep_only({part.c_str()}); }

 private:
  static void sink(int, const char* line, void* user) {
    auto* self = static_cast<log_catcher*>(user);
    std::lock_guard<std::mutex> guard(self->_lock);
    bool kept = self->_filters.empty();
    for (const std::string& part : self->_filters)
      kept = kept || std::strstr(line, part.c_str()) != nullptr;
    if (!kept) return;
    self->_lines.emplace_back(line);
    // Under the lock: a test that saw a context's last line (one released
    // on its loop's thread) may destroy the catcher once it has the lock.
    self->_changed.notify_all();
  }
  mutable std::mutex _lock;
  mutable std::condition_variable _changed;
  std::vector<std::string> _lines;
  std::vector<std::string> _filters;
};

// How many warnings the lines with `text` stand for: one a line, and N
// more for a line that ends "... N more like this in the last M s".
inline size_t warnings_told(const std::vector<std::string>& lines, const std::string& text) {
  static const std::string more = " ... ";
  size_t told = 0;
  for (const std::string& line : lines) {
    if (line.find(text) == std::string::npos) continue;
    const size_t at = line.rfind(more);
    const bool counted = at != std::string::npos &&
                         line.find(" more like this in the last ", at) != std::string::npos;
    told += counted ? std::stoul(line.substr(at + more.size())) : 1;
  }
  return told;
}

// A UDP socket bound to a loopback address.
class udp_socket {
 public:
  explicit udp_socket(const char* address = "127.0.0.1", uint16_t port = 0) {
    _fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ip(address);
    socklen_t size = sizeof a;
    if (bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      _port = ntohs(a.sin_port);
  }
  ~udp_socket() { close(_fd); }
  udp_socket(const udp_socket&) = delete;
  udp_socket& operator=(const udp_socket&) = delete;

  uint16_t port() const { return _port; }
  bool bound() const { return _port != 0; }

  void send_to(uint16_t port, const void* data, size_t length) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip("127.0.0.1");
    sendto(_fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void send_to(uint16_t port, const std::vector<unsigned char>& data) const {
    send_to(port, data.data(), data.size());
  }
  // One datagram, or an empty vector when none came within the limit.
  std::vector<unsigned char> receive(std::chrono::milliseconds limit = 5s) const {
    pollfd fd{_fd, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(limit.count())) <= 0) return {};
    std::vector<unsigned char> data(65536);
    ssize_t n = recv(_fd, data.data(), data.size(), 0);
    data.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return data;
  }

 private:
  int _fd = -1;
  uint16_t _port = 0;
};

// Sends a hole punch of the session "marker-<n>" from `from` to the
// context at `port` and waits until the loop has handled it: datagrams that
// one socket sent before it have been read by then, and the context's
// socket has room for the next batch.
inline bool marker_read(const udp_socket& from, uint16_t port, unsigned long n) {
  static std::atomic<unsigned long> sent{0};
  const std::string session = "marker-" + std::to_string(n) + "-" + std::to_string(sent++);
  p2p_id_pair pair;
  std::memcpy(pair.session_id, bytes(id32(session)), P2P_ID_SIZE);
  std::memcpy(pair.sender_id, bytes(id32("marking-test")), P2P_ID_SIZE);
  std::vector<unsigned char> d(P2P_HOLE_PUNCH_SIZE);
  p2p_build_id_pair(d.data(), P2P_HOLE_PUNCH, &pair);
  from.send_to(port, d);
  return handled_markers::instance().wait_for(session);
}

struct context_deleter {
  void operator()(p2p_context* ctx) const {
    p2p_stop(ctx);
    p2p_free(ctx);
  }
};
using context_ptr = std::unique_ptr<p2p_context, context_deleter>;

struct context_options {
  std::string server = "127.0.0.1";
  uint16_t server_port = 9;
  uint16_t local_port = 0;
  uint16_t http_port = 0;
  std::string own_id = "own-device-0123456789abcdef01234";
  p2p_status_cb status = nullptr;
  p2p_feeder_cb feeder = nullptr;
  p2p_feeder_finished_cb feeder_finished = nullptr;
  uint32_t max_peers = 64;
};

inline p2p_context* make_context(const context_options& o, int* error) {
  std::string id = id32(o.own_id);
  return p2p_init(o.server.c_str(), o.server_port, o.local_port, o.http_port, o.max_peers, 0, 0,
                  o.feeder, o.feeder_finished, bytes(id), error, o.status);
}

// A context made from `o` and started; a failed init is a test failure and
// gives a null context.
inline context_ptr start_context(const context_options& o) {
  int error = -1;
  context_ptr ctx(make_context(o, &error));
  EXPECT_EQ(error, 0);
  if (ctx) p2p_start(ctx.get());
  return ctx;
}

}  // namespace p2p_test

#endif  // HARMOVANTA_P2PLIB_TESTS_P2P_TEST_SUPPORT_H_
