/* The service loop's timers: a list sorted by expiry (a new timer goes after
 * those with the same expiry). A callback returns the delay in milliseconds
 * until its next run, or 0 to end the timer.
 *
 * Threads: the loop thread only (and p2p_free once the loop has ended). */
#ifndef HARMOVANTA_P2PLIB_P2P_TIMERS_H_
#define HARMOVANTA_P2PLIB_P2P_TIMERS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*p2p_timer_cb)(void* arg);

typedef struct p2p_timer {
  struct p2p_timer* next;
  uint64_t expiry_ms;
  p2p_timer_cb callback;
  void* arg;
  int cancelled; /* ended while its callback runs */
} p2p_timer;

typedef struct {
  p2p_timer* first;
  p2p_timer* running; /* the timer whose callback runs now */
} p2p_timer_list;

/* Milliseconds of a monotonic clock. */
uint64_t p2p_now_ms(void);

/* Adds a timer that first runs `delay_ms` from now; NULL without memory. */
p2p_timer* p2p_timer_add(p2p_timer_list* list, uint32_t delay_ms, p2p_timer_cb callback, void* arg);
/* Ends a timer; one whose callback runs now is released when it returns. */
void p2p_timer_cancel(p2p_timer_list* list, p2p_timer* timer);
/* Runs every timer whose expiry is not later than now. */
void p2p_timers_run_due(p2p_timer_list* list);
/* Milliseconds until the first expiry (0 when due); `idle_ms` without timers. */
uint32_t p2p_timers_wait_ms(const p2p_timer_list* list, uint32_t idle_ms);
void p2p_timers_clear(p2p_timer_list* list);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_TIMERS_H_ */
