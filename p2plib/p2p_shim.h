/* A seeded impairment of received datagrams for tests and benchmarks,
 * since the test machines have no network emulator: each datagram handed
 * to the shim is dropped, duplicated or held back and delivered later
 * (after whatever is already queued on the socket), each with its own
 * probability. Held and duplicate copies come back through the host's own
 * socket: the shim sends itself a small wake-up datagram from a loopback
 * socket of its own and, when ENet reads it, substitutes the copy for it.
 *
 * Impairing every receiving host impairs both directions of a connection.
 *
 * Threads: the thread servicing the host only. */
#ifndef HARMOVANTA_P2PLIB_P2P_SHIM_H_
#define HARMOVANTA_P2PLIB_P2P_SHIM_H_

#include <enet/enet.h>
#include <stdint.h>

#include "p2p_testing.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct p2p_shim p2p_shim;

/* A shim for the host bound to 127.0.0.1:`own_port` (host order); NULL
 * when every probability is 0 or without resources. */
p2p_shim* p2p_shim_create(const p2p_impairment* impairment, uint16_t own_port);
void p2p_shim_free(p2p_shim* shim);
/* Called from the host's intercept with the datagram ENet just read.
 * Returns 1 when the datagram is to be dropped now; 0 when ENet should go
 * on with host->receivedData, which may now be an earlier held copy. */
int p2p_shim_filter(p2p_shim* shim, ENetHost* host);
/* Called with each of the library's own datagrams the host received;
 * 1 when it is to be dropped. */
int p2p_shim_drops_own(p2p_shim* shim, const unsigned char* data, size_t length);
/* Datagrams dropped, duplicated and held so far. */
void p2p_shim_counts(const p2p_shim* shim, uint64_t* dropped, uint64_t* duplicated, uint64_t* held);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_SHIM_H_ */
