/* The devices that the web service named as this account's, with the
 * addresses it gave for them (its online-peers reply). A PONG that
 * introduces one of them at those addresses opens its session from an
 * allowance of its own (p2p_rendezvous.c), so that PONGs spoofed from a
 * rendezvous server's address that name anyone else cannot spend it: the
 * device still serves the rounds its own devices ask for. Such a PONG makes
 * the device punch only addresses the service gave, never ones a spoofer
 * chose.
 *
 * The PONG itself carries nothing a spoofer cannot copy (the protocol has
 * no secret in it): one who knows a device's hole-punch id and addresses
 * (who sees its traffic) can still spend that device's allowance and
 * block its rounds with us, and one who knows nothing can still spend the
 * common budget, which holds up the devices the service has not named to
 * us yet (one that came online since our last peers reply).
 *
 * Threads: p2p_known_peers_set from any thread; the rest on the loop's. */
#ifndef HARMOVANTA_P2PLIB_P2P_KNOWN_PEERS_H_
#define HARMOVANTA_P2PLIB_P2P_KNOWN_PEERS_H_

#include "p2p.h"
#include "p2p_datagrams.h"
#include "utils/thread_primitives.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  mutex_t lock;
  unsigned count;
  p2p_known_peer peers[P2P_KNOWN_PEERS];
} p2p_known_peers;

/* 0 when the lock could not be made. */
int p2p_known_peers_init(p2p_known_peers* known);
void p2p_known_peers_destroy(p2p_known_peers* known);
/* Replaces the list (at most P2P_KNOWN_PEERS are kept). */
void p2p_known_peers_set(p2p_known_peers* known, const p2p_known_peer* peers, unsigned count);
/* 1 when `pong` introduces a listed device at its public address, naming
 * no local address the service did not give for it. */
int p2p_known_peers_introduces(p2p_known_peers* known, const p2p_pong* pong);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_KNOWN_PEERS_H_ */
