/* The socket of a connection that an embedded HTTP server (civetweb)
 * accepted and keeps to itself, for the code that serves it: to look at
 * whether the client has gone, or to end a request the server would let
 * run on (a body that trickles in, one that is refused but keeps coming).
 *
 *   int fd = connection_socket_find(port, "127.0.0.1", remote_port);
 *   if (fd >= 0) connection_socket_cut(fd);
 *
 * The descriptor stays the server's: it is valid only while the server
 * cannot close it (while its request is being served, or under a lock the
 * request's end also takes).
 *
 * Thread safety: both functions may be called from any thread. */
#ifndef HARMOVANTA_CORE2_UTILS_CONNECTION_SOCKET_H_
#define HARMOVANTA_CORE2_UTILS_CONNECTION_SOCKET_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The descriptor of the IPv4 connection between our `local_port` and the
 * client at `remote_ip` (dotted, or NULL for any address) and
 * `remote_port`; -1 when there is none. It is looked for among the
 * process's descriptors (a few hundred system calls): not for every
 * request. */
int connection_socket_find(uint16_t local_port, const char* remote_ip, int remote_port);

/* Calls `visit` for every IPv4 connection with a client on our
 * `local_port` (one the server accepted), with its descriptor and the
 * client's address (network order) and port, until `visit` answers 0. The
 * same walk over the process's descriptors as connection_socket_find. */
typedef int (*connection_socket_visit)(int fd, uint32_t remote_ip, int remote_port, void* user);
void connection_socket_each(uint16_t local_port, connection_socket_visit visit, void* user);

/* Ends the connection on `fd` at once, whatever its owner is waiting for:
 * the client is reset (what was sent before still arrives), a wait on the
 * socket wakes, and `fd` is left a socket with no connection, on which
 * every further read or write of the owner fails until the owner closes
 * it. It is done through a second descriptor of the socket, held for the
 * call alone. False when it could not be done. */
int connection_socket_cut(int fd);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_CORE2_UTILS_CONNECTION_SOCKET_H_ */
