/* A small procedural threading layer for C code (the peer-to-peer library)
 * and the audio graph's read-ahead buffer: a recursive mutex, a condition
 * variable and a detached thread start, as plain functions over plain
 * structures. Object-oriented core code uses the C++ thread classes instead.
 *
 * Thread safety: every function may be called from any thread. A thread
 * that calls cond_wait must hold the mutex exactly once (not recursively).
 * Waiters must test their own predicate again after every return from
 * cond_wait or cond_wait_ms, in a loop. */
#ifndef HARMOVANTA_CORE2_UTILS_THREAD_PRIMITIVES_H_
#define HARMOVANTA_CORE2_UTILS_THREAD_PRIMITIVES_H_

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A mutex handle; recursive for its owner thread. */
typedef struct hv_mutex* mutex_t;

/* A condition variable. */
typedef struct {
  pthread_cond_t cond;
} cond_t;

/* A thread function: one pointer argument, unsigned result (ignored). */
typedef unsigned (*thread_func_t)(void* arg);

/* Creates an unowned recursive mutex, stores its handle in *m and returns it;
 * returns NULL (and stores NULL) on failure. */
mutex_t mutex_create(mutex_t* m);
/* Destroys the mutex; 0 on success. */
int mutex_destroy(mutex_t m);
/* Waits without a time limit until the calling thread owns the mutex;
 * 0 when acquired. */
int mutex_lock(mutex_t m);
/* Releases one level of ownership; 0 on success. */
int mutex_unlock(mutex_t m);

void cond_init(cond_t* c);
void cond_destroy(cond_t* c);
/* Atomically releases `m` and waits for a signal, then takes `m` again. */
void cond_wait(cond_t* c, mutex_t m);
/* As cond_wait, but returns after at most `ms` milliseconds of the
 * monotonic clock even without a signal: 0 when signalled (or woken
 * spuriously), 1 when the time ran out. */
int cond_wait_ms(cond_t* c, mutex_t m, uint32_t ms);
/* Wakes one waiter if there is one; a signal without waiters is lost. */
void cond_signal(cond_t* c);
/* Wakes every thread waiting at the time of the call. */
void cond_broadcast(cond_t* c);

/* Starts a detached thread running func(arg) with the default stack size.
 * Returns a non-zero id unique within the process, or 0 when no thread was
 * created. The thread cannot be joined. */
unsigned long thread_start(thread_func_t func, void* arg);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_CORE2_UTILS_THREAD_PRIMITIVES_H_ */
