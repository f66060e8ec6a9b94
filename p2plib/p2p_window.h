/* The congestion window of one connection on the requesting side: how many
 * block requests may be in flight. The requester drives the transfer (every
 * DATA answers one request), so the window lives here and the wire format
 * does not change.
 *
 * The window starts at 10 blocks and doubles every round trip (slow start)
 * until the round-trip time shows a queue building up or the losses of a
 * round trip exceed what a lossy path loses by itself; then it grows by
 * one block per round trip. A queue (the smoothed round-trip time well
 * above the least one seen) or heavy loss cuts it, at most once per round
 * trip: random loss alone - a radio link, a busy router - does not close
 * it, as the round-trip time tells congestion apart.
 *
 * Threads: none of its own; the loop thread owns it. */
#ifndef HARMOVANTA_P2PLIB_P2P_WINDOW_H_
#define HARMOVANTA_P2PLIB_P2P_WINDOW_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  P2P_WINDOW_START = 10, /* blocks; also the least it falls to */
  P2P_WINDOW_MAX = 512,
};

typedef struct {
  uint32_t blocks;     /* requests that may be in flight */
  uint32_t threshold;  /* slow start below this */
  uint32_t credit;     /* answers towards the next block above the threshold */
  uint32_t min_rtt_ms; /* the least round trip seen; 0 = none yet */
  uint32_t srtt_ms;    /* smoothed round trip (x8 fixed point) */
  uint32_t rttvar_ms;  /* its mean deviation (x4 fixed point) */
  uint32_t round_start_ms;
  uint32_t answered, lost; /* in the current round trip */
  uint32_t last_cut_ms;
  int cut_once;
} p2p_window;

void p2p_window_init(p2p_window* w);
/* A block asked of this connection was answered at `now`; `rtt_ms` is its
 * round trip, or UINT32_MAX when it had been asked more than once. */
void p2p_window_on_answer(p2p_window* w, uint32_t rtt_ms, uint32_t now);
/* A block asked of this connection is given up as lost at `now`. */
void p2p_window_on_loss(p2p_window* w, uint32_t now);
/* How long an unanswered request waits before it is asked again (ms):
 * 1.2 round trips plus four deviations (at least 50 ms, at most 500 ms), or
 * 0 before the first round trip was measured. */
uint32_t p2p_window_resend_after(const p2p_window* w);
/* How many more requests may go out with `outstanding` in flight. */
uint32_t p2p_window_room(const p2p_window* w, uint32_t outstanding);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_WINDOW_H_ */
