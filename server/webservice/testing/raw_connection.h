// Test helper: a TCP connection to the stand-in web service that the test
// drives byte by byte, from 127.0.0.1 or from another loopback address
// (127.0.0.2 ... are this machine too), so that one test can play clients
// at several addresses.
//
//   stand_in::testing::raw_connection slow(port, "127.0.0.2");
//   slow.send_text("POST /service.php HTTP/1.1\r\nHost: 127.0.0.1\r\nCont");
//   bool ended = false;
//   slow.answer(std::chrono::seconds(10), &ended);
//
// Threads: one thread at a time.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_TESTING_RAW_CONNECTION_H_
#define HARMOVANTA_SERVER_WEBSERVICE_TESTING_RAW_CONNECTION_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace stand_in {
namespace testing {

class raw_connection {
 public:
  // Connects to 127.0.0.1:`port` from the loopback address `source`.
  explicit raw_connection(int port, const char* source = "127.0.0.1") {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_fd >= 0 && (bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                     connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
      close(_fd);
      _fd = -1;
    }
  }
  ~raw_connection() {
    if (_fd >= 0) close(_fd);
  }
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;

  bool connected() const { return _fd >= 0; }
  // False once the service no longer takes what is sent.
  bool send_text(const std::string& text) {
    return _fd >= 0 &&
           send(_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Sends nothing more: the service reads the end of the stream.
  void end_sending() {
    if (_fd >= 0) shutdown(_fd, SHUT_WR);
  }
  // Whether something (an answer, the end of the connection) comes within
  // `limit`.
  bool readable_within(std::chrono::milliseconds limit) {
    pollfd p{_fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }
  // What the service sends until it ends the connection, or `limit` passes
  // (then `ended` is false); with `head_only`, until the head of its answer
  // has come (status line and headers).
  std::string answer(std::chrono::milliseconds limit, bool* ended = nullptr,
                     bool head_only = false) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + limit;
    bool over = false;
    while (!over && std::chrono::steady_clock::now() < until &&
           !(head_only && text.find("\r\n\r\n") != std::string::npos)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (!readable_within(std::max(left, std::chrono::milliseconds(1)))) continue;
      char buffer[4096];
      // A head is taken a byte at a time, so that nothing after it is read.
      const ssize_t n = recv(_fd, buffer, head_only ? 1 : sizeof buffer, 0);
      if (n <= 0) over = true;
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    if (ended != nullptr) *ended = over;
    return text;
  }

 private:
  int _fd = -1;
};

// The status of an answer's status line; -1 without one.
inline int status_of(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return -1;
  return std::atoi(answer.c_str() + 9);
}

}  // namespace testing
}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_TESTING_RAW_CONNECTION_H_
