#include "p2p_inbox.h"

#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "p2p_datagrams.h"
#include "p2p_log.h"
#include "p2p_testing.h"
#include "utils/thread_primitives.h"

struct p2p_inbox {
  mutex_t lock; /* guards first and last */
  p2p_inbox_item* first;
  p2p_inbox_item* last;
  atomic_int put;  /* items may be queued: set after each put, cleared by take */
  atomic_int stop; /* the loop is asked to stop */
  int wake_fd;     /* eventfd: readable while a wake-up is pending */
};

/* Wake-ups still to lose (tests). */
static atomic_uint wakeups_to_lose;

void p2p_lose_wakeups(unsigned count) { atomic_store(&wakeups_to_lose, count); }

static void wake(p2p_inbox* inbox) {
  unsigned left = atomic_load(&wakeups_to_lose);
  while (left > 0) {
    if (atomic_compare_exchange_weak(&wakeups_to_lose, &left, left - 1)) {
      p2p_log(P2P_LOG_DEBUG, "A wake-up of the p2p service loop is lost on purpose");
      return;
    }
  }
  const uint64_t one = 1;
  /* A full counter (EAGAIN) is a wake-up pending already. */
  if (write(inbox->wake_fd, &one, sizeof one) < 0 && errno != EAGAIN)
    p2p_log(P2P_LOG_WARNING, "Failed waking the p2p service loop: %s", strerror(errno));
}

p2p_inbox* p2p_inbox_create(void) {
  p2p_inbox* inbox = calloc(1, sizeof *inbox);
  if (inbox == NULL) return NULL;
  inbox->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inbox->wake_fd < 0 || mutex_create(&inbox->lock) == NULL) {
    p2p_log(P2P_LOG_WARNING, "Failed creating the p2p service loop's wake-up: %s", strerror(errno));
    if (inbox->wake_fd >= 0) close(inbox->wake_fd);
    free(inbox);
    return NULL;
  }
  return inbox;
}

void p2p_inbox_free(p2p_inbox* inbox) {
  if (inbox == NULL) return;
  for (p2p_inbox_item* item = inbox->first; item != NULL;) {
    p2p_inbox_item* next = item->next;
    free(item);
    item = next;
  }
  close(inbox->wake_fd);
  mutex_destroy(inbox->lock);
  free(inbox);
}

int p2p_inbox_fd(const p2p_inbox* inbox) { return inbox->wake_fd; }

p2p_inbox_item* p2p_inbox_item_new(int type) {
  p2p_inbox_item* item = calloc(1, sizeof *item);
  if (item == NULL) {
    p2p_log(P2P_LOG_WARNING, "No memory for handing the p2p service loop a %s",
            p2p_datagram_name(type));
    return NULL;
  }
  item->type = type;
  return item;
}

void p2p_inbox_put(p2p_inbox* inbox, p2p_inbox_item* item) {
  item->next = NULL;
  mutex_lock(inbox->lock);
  if (inbox->last != NULL)
    inbox->last->next = item;
  else
    inbox->first = item;
  inbox->last = item;
  mutex_unlock(inbox->lock);
  atomic_store(&inbox->put, 1);
  wake(inbox);
}

p2p_inbox_item* p2p_inbox_take(p2p_inbox* inbox) {
  /* Cleared before the queue is read: an item put after the read sets it
   * again, so the next take finds it. */
  if (!atomic_exchange(&inbox->put, 0)) return NULL;
  mutex_lock(inbox->lock);
  p2p_inbox_item* items = inbox->first;
  inbox->first = inbox->last = NULL;
  mutex_unlock(inbox->lock);
  return items;
}

void p2p_inbox_request_stop(p2p_inbox* inbox) {
  atomic_store(&inbox->stop, 1);
  wake(inbox);
}

void p2p_inbox_clear_stop(p2p_inbox* inbox) { atomic_store(&inbox->stop, 0); }

int p2p_inbox_stop_requested(p2p_inbox* inbox) { return atomic_load(&inbox->stop); }

void p2p_inbox_clear_wakeup(p2p_inbox* inbox) {
  uint64_t count;
  if (read(inbox->wake_fd, &count, sizeof count) < 0 && errno != EAGAIN)
    p2p_log(P2P_LOG_WARNING, "Failed reading the p2p service loop's wake-up: %s", strerror(errno));
}
