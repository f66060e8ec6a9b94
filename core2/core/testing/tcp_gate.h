// Test helper: a port on 127.0.0.1 that refuses every connection until the
// test opens it, and from then on forwards each connection to a target
// port. A device handed the gate's address finds its service unreachable
// (the connection is refused, as for a service that is down) and reaches it
// later in the same run.
//
//   testing::tcp_gate gate(service_port);
//   ... "--service", "http://127.0.0.1:" + std::to_string(gate.port()) + path ...
//   gate.open();  // the service is reachable from now on
//
// Threads: the test thread makes, opens and destroys it; the forwarding
// runs on a thread of the gate's own, stopped and joined by the destructor.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_TCP_GATE_H_
#define HARMOVANTA_CORE2_CORE_TESTING_TCP_GATE_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace core2 {
namespace testing {

class tcp_gate {
 public:
  explicit tcp_gate(int target_port) : _target_port(target_port) {
    _listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof(address);
    // Bound but not listening: a connection is refused.
    if (_listener.get() < 0 ||
        ::bind(_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(_listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    _port = ntohs(address.sin_port);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    _stop_read.reset(ends[0]);
    _stop_write.reset(ends[1]);
  }
  ~tcp_gate() {
    if (_thread.joinable()) {
      const char stop = 1;
      if (::write(_stop_write.get(), &stop, 1) != 1) {
      }
      _thread.join();
    }
  }
  tcp_gate(const tcp_gate&) = delete;
  tcp_gate& operator=(const tcp_gate&) = delete;

  // The gate's port; 0 when it could not be made.
  int port() const { return _port; }

  // Accepts and forwards connections from now on; false when it cannot.
  bool open() {
    if (_port == 0 || _thread.joinable() || ::listen(_listener.get(), 64) != 0) return false;
    _thread = std::thread([this] { forward(); });
    return true;
  }

 private:
  // Owns a file descriptor.
  class fd {
   public:
    explicit fd(int value = -1) : _value(value) {}
    fd(fd&& other) noexcept : _value(std::exchange(other._value, -1)) {}
    fd& operator=(fd&& other) noexcept {
      reset(std::exchange(other._value, -1));
      return *this;
    }
    ~fd() { reset(); }
    void reset(int value = -1) {
      if (_value >= 0) ::close(_value);
      _value = value;
    }
    int get() const { return _value; }

   private:
    int _value;
  };
  struct link {
    fd client, service;
  };

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  // Copies what `from` has to `to`; false at the end of `from` or on an
  // error of either.
  static bool pass(int from, int to) {
    char buffer[65536];
    const ssize_t got = ::read(from, buffer, sizeof(buffer));
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n =
          ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  void forward() {
    std::vector<link> links;
    for (;;) {
      std::vector<pollfd> watched = {{_stop_read.get(), POLLIN, 0}, {_listener.get(), POLLIN, 0}};
      for (const link& l : links) {
        watched.push_back({l.client.get(), POLLIN, 0});
        watched.push_back({l.service.get(), POLLIN, 0});
      }
      if (::poll(watched.data(), watched.size(), -1) < 0) continue;
      if (watched[0].revents != 0) return;
      // A link ends when either side ends: both are closed.
      std::vector<link> kept;
      for (std::size_t i = 0; i < links.size(); ++i) {
        const pollfd& client = watched[2 + 2 * i];
        const pollfd& service = watched[3 + 2 * i];
        bool alive = true;
        if (client.revents != 0) alive = pass(client.fd, service.fd);
        if (alive && service.revents != 0) alive = pass(service.fd, client.fd);
        if (alive) kept.push_back(std::move(links[i]));
      }
      links = std::move(kept);
      if (watched[1].revents != 0) {
        link l;
        l.client.reset(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        l.service.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in target = loopback(_target_port);
        if (l.client.get() >= 0 && l.service.get() >= 0 &&
            ::connect(l.service.get(), reinterpret_cast<const sockaddr*>(&target),
                      sizeof(target)) == 0)
          links.push_back(std::move(l));
      }
    }
  }

  int _target_port;
  int _port = 0;
  fd _listener, _stop_read, _stop_write;
  std::thread _thread;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_TCP_GATE_H_
