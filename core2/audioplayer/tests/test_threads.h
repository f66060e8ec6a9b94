// Helpers of the audioplayer tests that wait on other threads or sockets.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_TEST_THREADS_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_TEST_THREADS_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include "utils/testing/wait_until.h"

namespace core2 {
namespace testing {

// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
inline int listen_on_loopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 4);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// The result of `f`; a call that never returns ends the test process as
// failed instead of hanging it.
template <typename T>
T within_seconds(std::future<T>& f, int seconds, const char* what) {
  if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return\n", what);
    std::_Exit(1);
  }
  return f.get();
}

// Waits, polling, until `done` answers true; a condition that never holds
// ends the test process as failed after `seconds`.
template <typename F>
void wait_until(F done, int seconds, const char* what) {
  if (!wait_until(done, std::chrono::seconds(seconds))) {
    std::fprintf(stderr, "%s never held\n", what);
    std::_Exit(1);
  }
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTS_TEST_THREADS_H_
