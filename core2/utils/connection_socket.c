#include "connection_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int connection_socket_find(uint16_t local_port, const char* remote_ip, int remote_port) {
  struct in_addr wanted;
  if (remote_ip != NULL && inet_pton(AF_INET, remote_ip, &wanted) != 1) return -1;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == NULL) return -1;
  int found = -1;
  struct dirent* entry;
  while (found < 0 && (entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    int fd = atoi(entry->d_name);
    if (fd == dirfd(dir)) continue;
    struct sockaddr_in local, remote;
    socklen_t local_length = sizeof local, remote_length = sizeof remote;
    if (getsockname(fd, (struct sockaddr*)&local, &local_length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != local_port)
      continue;
    if (getpeername(fd, (struct sockaddr*)&remote, &remote_length) == 0 &&
        remote.sin_family == AF_INET && ntohs(remote.sin_port) == remote_port &&
        (remote_ip == NULL || remote.sin_addr.s_addr == wanted.s_addr))
      found = fd;
  }
  closedir(dir);
  return found;
}

int connection_socket_cut(int fd) {
  /* A connect to no address dissolves a TCP connection (Linux): the client
   * is reset, a wait on the socket wakes with the reset, and the socket is
   * left unconnected, so that every later read fails rather than take in
   * what the client still sends. The descriptor stays its owner's. */
  struct sockaddr none;
  memset(&none, 0, sizeof none);
  none.sa_family = AF_UNSPEC;
  return connect(fd, &none, sizeof none) == 0;
}
