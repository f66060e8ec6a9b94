/*
 * Keeps a sliding one-minute count of session openings in a fixed array, with no cleanup pass.
 * Taking a place scans the array once, counting the peer's live openings and noting a stale place
 * to overwrite; giving back clears one live opening.
 */
#include "p2p_pong_budget.h"

#include <string.h>

static int counts(const p2p_pong_opening* o, uint64_t now_ms) {
  /* An opening made at 1000 counts up to 60999 and no longer at 61000, when its place is free
     again. */
  return o->used && now_ms - o->at_ms < P2P_PONG_BUDGET_MS;
}

static int of_peer(const p2p_pong_opening* o, const unsigned char peer_id[P2P_ID_SIZE]) {
  return memcmp(o->peer_id, peer_id, P2P_ID_SIZE) == 0;
}

p2p_pong_verdict p2p_pong_budget_take(p2p_pong_budget* budget,
                                      const unsigned char peer_id[P2P_ID_SIZE], uint64_t now_ms) {
  unsigned by_peer = 0;
  p2p_pong_opening* place = NULL; /* a place that counts no more: the minute has room */
  for (unsigned i = 0; i < P2P_PONG_SESSIONS_IN_ALL; ++i) {
    p2p_pong_opening* o = &budget->openings[i];
    if (!counts(o, now_ms)) {
      if (place == NULL) place = o;
      continue;
    }
    by_peer += of_peer(o, peer_id);
  }
  /* Checked before the peer's own limit, so when both are spent the verdict names the total. */
  if (place == NULL) return P2P_PONG_ALL_SPENT;
  if (by_peer >= P2P_PONG_SESSIONS_PER_PEER) return P2P_PONG_PEER_SPENT;
  place->at_ms = now_ms;
  memcpy(place->peer_id, peer_id, P2P_ID_SIZE);
  place->used = 1;
  return P2P_PONG_ADMITTED;
}

void p2p_pong_budget_give_back(p2p_pong_budget* budget, const unsigned char peer_id[P2P_ID_SIZE],
                               uint64_t now_ms) {
  p2p_pong_opening* latest = NULL;
  for (unsigned i = 0; i < P2P_PONG_SESSIONS_IN_ALL; ++i) {
    p2p_pong_opening* o = &budget->openings[i];
    /* On equal times the later place wins; expired openings are passed over, as they hold nothing
       to return. */
    if (counts(o, now_ms) && of_peer(o, peer_id) && (latest == NULL || o->at_ms >= latest->at_ms))
      latest = o;
  }
  if (latest != NULL) latest->used = 0;
}

const char* p2p_pong_verdict_text(p2p_pong_verdict verdict) {
  switch (verdict) {
    case P2P_PONG_ADMITTED:
      return "admitted";
    case P2P_PONG_PEER_SPENT:
      return "its peer has opened as many sessions as a minute allows";
    case P2P_PONG_ALL_SPENT:
      return "PONGs have opened as many sessions as a minute allows";
  }
  return "?";
}
