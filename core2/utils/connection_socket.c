#include "connection_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

void connection_socket_each(uint16_t local_port, connection_socket_visit visit, void* user) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == NULL) return;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    int fd = atoi(entry->d_name);
    if (fd == dirfd(dir)) continue;
    struct sockaddr_in local, remote;
    socklen_t local_length = sizeof local, remote_length = sizeof remote;
    if (getsockname(fd, (struct sockaddr*)&local, &local_length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != local_port)
      continue;
    if (getpeername(fd, (struct sockaddr*)&remote, &remote_length) == 0 &&
        remote.sin_family == AF_INET &&
        !visit(fd, remote.sin_addr.s_addr, ntohs(remote.sin_port), user))
      break;
  }
  closedir(dir);
}

struct wanted_connection {
  struct in_addr ip;
  int any_ip;
  int port;
  int found;
};

static int match_connection(int fd, uint32_t remote_ip, int remote_port, void* user) {
  struct wanted_connection* wanted = (struct wanted_connection*)user;
  if (remote_port != wanted->port || (!wanted->any_ip && remote_ip != wanted->ip.s_addr)) return 1;
  wanted->found = fd;
  return 0;
}

int connection_socket_find(uint16_t local_port, const char* remote_ip, int remote_port) {
  struct wanted_connection wanted;
  memset(&wanted, 0, sizeof wanted);
  wanted.any_ip = remote_ip == NULL;
  wanted.port = remote_port;
  wanted.found = -1;
  if (remote_ip != NULL && inet_pton(AF_INET, remote_ip, &wanted.ip) != 1) return -1;
  connection_socket_each(local_port, match_connection, &wanted);
  return wanted.found;
}

int connection_socket_cut(int fd) {
  /* A connect to no address dissolves a TCP connection (Linux): the client
   * is reset, a wait on the socket wakes with the reset, and the socket is
   * left unconnected, so that every later read fails rather than take in
   * what the client still sends. The descriptor stays its owner's.
   *
   * It is done through a duplicate of our own, which shares the socket,
   * so that the owner's descriptor is left as it is. ThreadSanitizer takes
   * a connect that succeeds for the making of a new descriptor, and would
   * report the owner's next send on it, from a thread the cut is not
   * ordered with, as a race with that making, though the kernel orders the
   * two on the socket. That `fd` is still the owner's is the caller's to
   * ensure (connection_socket.h): ThreadSanitizer does not see the
   * duplication. */
  int twin = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (twin < 0) return 0;
  struct sockaddr none;
  memset(&none, 0, sizeof none);
  none.sa_family = AF_UNSPEC;
  const int cut = connect(twin, &none, sizeof none) == 0;
  close(twin);
  return cut;
}
