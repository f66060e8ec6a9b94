/*
 * Wraps POSIX mutexes, condition variables and threads in small C functions. A mutex lives on the
 * heap behind its handle, so each successful mutex_create needs one mutex_destroy, while a
 * condition sits in the caller's own cond_t. Waits are made with the mutex held and return with it
 * held. Threads start detached, so a caller that must know when one is done needs a signal of its
 * own.
 */
#include "utils/thread_primitives.h"

#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

struct hv_mutex {
  pthread_mutex_t mutex;
};

mutex_t mutex_create(mutex_t* m) {
  mutex_t created = (mutex_t)malloc(sizeof *created);
  pthread_mutexattr_t attr;
  int ok = created != NULL && pthread_mutexattr_init(&attr) == 0;
  if (ok) {
    ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
         pthread_mutex_init(&created->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
  }
  if (!ok) {
    free(created);
    created = NULL;
  }
  *m = created;
  return created;
}

int mutex_destroy(mutex_t m) {
  if (m == NULL) return -1;
  int rc = pthread_mutex_destroy(&m->mutex);
  free(m);
  return rc;
}

int mutex_lock(mutex_t m) { return pthread_mutex_lock(&m->mutex); }

int mutex_unlock(mutex_t m) { return pthread_mutex_unlock(&m->mutex); }

/* Timed waits count on the monotonic clock: a change of the wall clock
 * neither cuts them short nor stretches them. */
void cond_init(cond_t* c) {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) {
    pthread_cond_init(&c->cond, NULL);
    return;
  }
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&c->cond, &attr);
  pthread_condattr_destroy(&attr);
}

void cond_destroy(cond_t* c) { pthread_cond_destroy(&c->cond); }

/* The caller should hold the recursive mutex just once: a wait gives up one lock, and a second
   would keep other threads out. */
void cond_wait(cond_t* c, mutex_t m) { pthread_cond_wait(&c->cond, &m->mutex); }

int cond_wait_ms(cond_t* c, mutex_t m, uint32_t ms) {
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += (time_t)(ms / 1000);
  until.tv_nsec += (long)(ms % 1000) * 1000000L;
  /* From 0.7 s, 1500 ms gives 1 s and 1200000000 ns, carried to 2 s and 200000000 ns;
     pthread_cond_timedwait rejects a full second in tv_nsec. */
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(&c->cond, &m->mutex, &until) == ETIMEDOUT ? 1 : 0;
}

void cond_signal(cond_t* c) { pthread_cond_signal(&c->cond); }

void cond_broadcast(cond_t* c) { pthread_cond_broadcast(&c->cond); }

struct thread_start_args {
  thread_func_t func;
  void* arg;
};

static void* thread_trampoline(void* p) {
  struct thread_start_args args = *(struct thread_start_args*)p;
  /* Freed before the call, so nothing leaks if func ends its thread itself. */
  free(p);
  args.func(args.arg);
  return NULL;
}

unsigned long thread_start(thread_func_t func, void* arg) {
  static atomic_ulong next_id = 1;
  struct thread_start_args* args = (struct thread_start_args*)malloc(sizeof *args);
  if (args == NULL) return 0;
  args->func = func;
  args->arg = arg;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    free(args);
    return 0;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_trampoline, args);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    /* No thread took the arguments over, so they are still freed here. */
    free(args);
    return 0;
  }
  /* Ids count from 1, which leaves 0 to mean failure. */
  return atomic_fetch_add(&next_id, 1);
}
