// A TCP port on 127.0.0.1 on which nothing listens, for tests of refused
// connections.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_TESTS_FREE_PORT_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_TESTS_FREE_PORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace core2 {
namespace testing {

// Binds a socket to a free port and closes it again: the port stays closed
// unless another program happens to take it in the meantime.
inline int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_TESTS_FREE_PORT_H_
