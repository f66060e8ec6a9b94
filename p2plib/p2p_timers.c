/*
 * Keeps timers in a linked list sorted by expiry, so the head alone tells how long the loop may
 * sleep and what is due. A due timer is unlinked, called, then freed or sorted in again.
 */
#include "p2p_timers.h"

#include <stdlib.h>
#include <time.h>

uint64_t p2p_now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void insert_sorted(p2p_timer_list* list, p2p_timer* timer) {
  p2p_timer** at = &list->first;
  while (*at != NULL && (*at)->expiry_ms <= timer->expiry_ms) at = &(*at)->next;
  timer->next = *at;
  *at = timer;
}

p2p_timer* p2p_timer_add(p2p_timer_list* list, uint32_t delay_ms, p2p_timer_cb callback,
                         void* arg) {
  p2p_timer* timer = calloc(1, sizeof *timer);
  if (timer == NULL) return NULL;
  timer->expiry_ms = p2p_now_ms() + delay_ms;
  timer->callback = callback;
  timer->arg = arg;
  insert_sorted(list, timer);
  return timer;
}

void p2p_timer_cancel(p2p_timer_list* list, p2p_timer* timer) {
  if (timer == NULL) return;
  /* A running timer is already off the list, and p2p_timers_run_due still reads it after the
     callback, so it is only marked here. */
  if (timer == list->running) {
    timer->cancelled = 1;
    return;
  }
  for (p2p_timer** at = &list->first; *at != NULL; at = &(*at)->next) {
    if (*at == timer) {
      *at = timer->next;
      free(timer);
      return;
    }
  }
}

void p2p_timers_run_due(p2p_timer_list* list) {
  uint64_t now = p2p_now_ms();
  /* A timer re-inserted with delay 0 is due again at once; stop after one
   * pass over what was due when we started. */
  while (list->first != NULL && list->first->expiry_ms <= now) {
    p2p_timer* timer = list->first;
    /* Unlinked first, so the callback may add or cancel timers freely. */
    list->first = timer->next;
    list->running = timer;
    uint32_t delay = timer->callback(timer->arg);
    list->running = NULL;
    if (timer->cancelled || delay == 0) {
      free(timer);
    } else {
      /* Counted from the callback's return, so its running time lengthens the period. */
      timer->expiry_ms = p2p_now_ms() + delay;
      insert_sorted(list, timer);
    }
  }
}

uint32_t p2p_timers_wait_ms(const p2p_timer_list* list, uint32_t idle_ms) {
  if (list->first == NULL) return idle_ms;
  uint64_t now = p2p_now_ms();
  /* Keeps the unsigned subtraction below from wrapping. */
  if (list->first->expiry_ms <= now) return 0;
  uint64_t wait = list->first->expiry_ms - now;
  /* Expiry 1250, now 1000, idle_ms 100 gives 100. */
  return wait > idle_ms ? idle_ms : (uint32_t)wait;
}

/* Callbacks don't run, and each arg is left unfreed. */
void p2p_timers_clear(p2p_timer_list* list) {
  while (list->first != NULL) {
    p2p_timer* timer = list->first;
    list->first = timer->next;
    free(timer);
  }
}
