/* The sessions that rendezvous PONGs may open: at most
 * P2P_PONG_SESSIONS_PER_PEER in a minute for one peer (the device a PONG
 * introduces, by its hole-punch id) and P2P_PONG_SESSIONS_IN_ALL in a
 * minute in all. A session whose device connected gives its place back:
 * the device is real and the PONG cost nothing but the connection it asked
 * for, so a device that asks for many small things in a row is not held up.
 *
 * Each session a PONG opens punches the addresses the PONG names for ten
 * rounds, up to 25 datagrams a round, so anyone who can send from a
 * server's address could otherwise turn each PONG into 35 to 170 times its
 * bytes sent to an address of their choice, and a flood of PONGs into more
 * sessions than the loop can serve.
 *
 *   if (p2p_pong_budget_take(&budget, peer_id, p2p_now_ms()) == P2P_PONG_ADMITTED) ...
 *   ... once the session's device has connected:
 *   p2p_pong_budget_give_back(&budget, peer_id, p2p_now_ms());
 *
 * Threads: one thread (the loop's). */
#ifndef HARMOVANTA_P2PLIB_P2P_PONG_BUDGET_H_
#define HARMOVANTA_P2PLIB_P2P_PONG_BUDGET_H_

#include <stdint.h>

#include "p2p.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  P2P_PONG_SESSIONS_PER_PEER = 20,
  P2P_PONG_SESSIONS_IN_ALL = 60,
  P2P_PONG_BUDGET_MS = 60000,
};

typedef enum {
  P2P_PONG_ADMITTED = 0,
  P2P_PONG_PEER_SPENT = 1, /* the peer's sessions for the minute are open */
  P2P_PONG_ALL_SPENT = 2,  /* every session PONGs may open in the minute is */
} p2p_pong_verdict;

typedef struct {
  uint64_t at_ms;
  unsigned char peer_id[P2P_ID_SIZE];
  unsigned char used;
} p2p_pong_opening;

/* Zeroed, it is empty. */
typedef struct {
  p2p_pong_opening openings[P2P_PONG_SESSIONS_IN_ALL];
} p2p_pong_budget;

/* Whether a PONG introducing `peer_id` may open a session at `now_ms` (a
 * monotonic clock); an admitted one is counted. */
p2p_pong_verdict p2p_pong_budget_take(p2p_pong_budget* budget,
                                      const unsigned char peer_id[P2P_ID_SIZE], uint64_t now_ms);
/* Uncounts the latest session opened for `peer_id` within the minute (none:
 * nothing changes). */
void p2p_pong_budget_give_back(p2p_pong_budget* budget, const unsigned char peer_id[P2P_ID_SIZE],
                               uint64_t now_ms);
/* Why a PONG was refused, as log text. */
const char* p2p_pong_verdict_text(p2p_pong_verdict verdict);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_PONG_BUDGET_H_ */
