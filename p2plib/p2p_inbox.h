/* The work other threads hand the service loop: posted sessions,
 * terminations and feeder resumptions, in the order given, and the request
 * to stop. The queue and the stop flag are the record of the work; the
 * wake-up beside them (an eventfd the loop polls next to its UDP socket)
 * only shortens the wait, so a wake-up that is lost delays the work until
 * the loop's next pass (its timers bring one at least every 50 ms) and
 * loses nothing. Nothing of it goes through the socket the network talks
 * to, whose receive buffer a burst of datagrams can fill.
 *
 * Threads: p2p_inbox_put, p2p_inbox_request_stop and p2p_inbox_clear_stop
 * from any thread; p2p_inbox_take, p2p_inbox_stop_requested and
 * p2p_inbox_clear_wakeup from the loop thread (or from the owner once the
 * loop has ended); create and free from the owner. */
#ifndef HARMOVANTA_P2PLIB_P2P_INBOX_H_
#define HARMOVANTA_P2PLIB_P2P_INBOX_H_

#include "p2p.h"

#ifdef __cplusplus
extern "C" {
#endif

struct p2p_session;

typedef struct p2p_inbox p2p_inbox;

/* One piece of work: a posted session (P2P_REQUEST), or a termination or
 * resumption of the session `session_id` (P2P_TERMINATE,
 * P2P_RESUME_FEEDER). */
typedef struct p2p_inbox_item {
  struct p2p_inbox_item* next;
  int type;
  struct p2p_session* session; /* P2P_REQUEST */
  unsigned char session_id[P2P_ID_SIZE];
} p2p_inbox_item;

/* NULL without resources. */
p2p_inbox* p2p_inbox_create(void);
/* Frees the inbox and any item still queued (their sessions are the
 * caller's to end first: take them). */
void p2p_inbox_free(p2p_inbox* inbox);
/* The descriptor that turns readable when work is put. */
int p2p_inbox_fd(const p2p_inbox* inbox);

/* A piece of work of `type` for p2p_inbox_put (its session or session id
 * filled in by the caller); NULL without memory. */
p2p_inbox_item* p2p_inbox_item_new(int type);
/* Queues the item, which the inbox then owns, and wakes the loop. */
void p2p_inbox_put(p2p_inbox* inbox, p2p_inbox_item* item);
/* Everything queued so far, oldest first, or NULL; the caller frees each
 * item with free(). Costs one atomic read when nothing was put. */
p2p_inbox_item* p2p_inbox_take(p2p_inbox* inbox);

/* The stop request: set and woken by p2p_stop (or a stop datagram),
 * cleared by a start. */
void p2p_inbox_request_stop(p2p_inbox* inbox);
void p2p_inbox_clear_stop(p2p_inbox* inbox);
int p2p_inbox_stop_requested(p2p_inbox* inbox);

/* Resets the wake-up once the loop's wait has seen it readable. */
void p2p_inbox_clear_wakeup(p2p_inbox* inbox);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_INBOX_H_ */
