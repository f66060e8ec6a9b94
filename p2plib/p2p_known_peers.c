/*
 * Keeps a copy of the listed devices and checks PONGs against it. Replacing the list and scanning
 * it take the same lock, so a scan sees one whole list, never a mix of two.
 */
#include "p2p_known_peers.h"

#include <string.h>

int p2p_known_peers_init(p2p_known_peers* known) {
  known->count = 0;
  return mutex_create(&known->lock) != NULL;
}

void p2p_known_peers_destroy(p2p_known_peers* known) {
  if (known->lock != NULL) mutex_destroy(known->lock);
  known->lock = NULL;
}

void p2p_known_peers_set(p2p_known_peers* known, const p2p_known_peer* peers, unsigned count) {
  if (count > P2P_KNOWN_PEERS) count = P2P_KNOWN_PEERS;
  mutex_lock(known->lock);
  if (count > 0) memcpy(known->peers, peers, count * sizeof *peers);
  known->count = count;
  mutex_unlock(known->lock);
}

static int gave_local(const p2p_known_peer* peer, uint32_t ip) {
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i)
    if (peer->local_ips[i] == ip) return 1;
  return 0;
}

static int matches(const p2p_known_peer* peer, const p2p_pong* pong) {
  if (memcmp(peer->hole_punch_id, pong->peer_id, P2P_ID_SIZE) != 0) return 0;
  /* An entry whose public address is 0 matches no PONG, not even one that carries 0 too. */
  if (peer->public_ip == 0 || peer->public_ip != pong->public_ip) return 0;
  /* Zero entries are skipped; with A and B listed, a PONG naming A passes, one naming A and C
     fails. */
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i)
    if (pong->local_ips[i] != 0 && !gave_local(peer, pong->local_ips[i])) return 0;
  return 1;
}

int p2p_known_peers_introduces(p2p_known_peers* known, const p2p_pong* pong) {
  int found = 0;
  mutex_lock(known->lock);
  for (unsigned i = 0; i < known->count && !found; ++i) found = matches(&known->peers[i], pong);
  mutex_unlock(known->lock);
  return found;
}
