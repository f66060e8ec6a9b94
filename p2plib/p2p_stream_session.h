/* A stream session and the context's list of them. The list holds one
 * reference, the running transfer one, and every HTTP reader one; the last
 * to let go destroys the session (closes the cache file and calls the
 * destroy callback).
 *
 * Threads: the list and the reference counts are guarded by the list's
 * mutex; available, finished, failed and the ranges by the session's mutex,
 * whose condition wakes readers whenever available grows or the session
 * finishes or fails. The cache file is written by the loop thread through
 * the session's descriptor and read by every reader through its own. */
#ifndef HARMOVANTA_P2PLIB_P2P_STREAM_SESSION_H_
#define HARMOVANTA_P2PLIB_P2P_STREAM_SESSION_H_

#include <pthread.h>
#include <stdint.h>

#include "p2p_ranges.h"
#include "p2p_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct p2p_stream_session {
  struct p2p_stream_session* next;
  p2p_context* ctx;
  p2p_stream_finished_cb finished_cb;
  p2p_stream_progress_cb progress_cb;
  p2p_stream_destroy_cb destroy_cb;
  p2p_resource_slot slot;
  int fd; /* the cache file, open for writing */
  char path[P2P_CACHE_PATH_SIZE];
  uint32_t total_size;
  unsigned references; /* under the list's mutex */

  pthread_mutex_t lock;
  pthread_cond_t wake; /* on the monotonic clock */
  uint32_t available;
  p2p_ranges ranges;
  unsigned char finished;
  unsigned char failed;
} p2p_stream_session;

/* A "/stream" request waiting for bytes that have not arrived. Ended (by
 * a newer waiter, when the server has no worker to spare) it sends what it
 * has and closes. */
typedef struct p2p_stream_waiter {
  struct p2p_stream_waiter* next; /* the list's waiters, oldest first */
  p2p_stream_session* session;
  int listed; /* under the list's mutex */
  int ended;  /* under the session's mutex */
} p2p_stream_waiter;

typedef struct p2p_stream_list {
  pthread_mutex_t lock;
  p2p_stream_session* first;
  unsigned readers;            /* "/stream" requests in progress */
  pthread_cond_t readers_gone; /* on the monotonic clock */
  /* Readers waiting for bytes: at most max_waiting of them hold a worker
   * of the server, so that a client of bytes that have arrived always
   * finds one; each waits at most wait_ms for the bytes it needs. */
  p2p_stream_waiter* waiters;
  unsigned waiting;
  unsigned max_waiting;
  uint32_t wait_ms;
} p2p_stream_list;

/* The context's list: created with the context, ended before its HTTP
 * server stops, released after. `max_waiting` readers may wait for bytes
 * at once (at least 1), each at most `wait_ms`. */
p2p_stream_list* p2p_streams_create(unsigned max_waiting, uint32_t wait_ms);
/* Stops every stream: marks it finished, wakes its readers and drops the
 * list's reference; then gives the readers up to 2 s to send the bytes they
 * have, before the server that carries them stops. */
void p2p_streams_stop_all(p2p_stream_list* list);
void p2p_streams_release(p2p_stream_list* list);

/* Finds a live stream by resource id and takes a reference (NULL: none). */
p2p_stream_session* p2p_stream_acquire(p2p_stream_list* list, const unsigned char* id,
                                       size_t id_length);
/* A "/stream" request begins or ends. */
void p2p_streams_reader_enter(p2p_stream_list* list);
void p2p_streams_reader_leave(p2p_stream_list* list);
/* A reader of `s` (holding a reference) begins or stops waiting for bytes;
 * neither may be called with the session's mutex held. When max_waiting
 * readers wait already, the one that has waited longest is ended: its
 * `ended` is set and its session's waiters are woken. */
void p2p_stream_wait_begin(p2p_stream_list* list, p2p_stream_waiter* w, p2p_stream_session* s);
void p2p_stream_wait_end(p2p_stream_list* list, p2p_stream_waiter* w);
/* Drops one reference; the last destroys the session. */
void p2p_stream_release(p2p_stream_list* list, p2p_stream_session* s);

/* The transfer's saver and saver-finished for a stream; `user_data` is the
 * session. */
void p2p_stream_on_data(const unsigned char* resource_id, unsigned char resource_id_length,
                        const char* sender_id, const unsigned char* data, uint32_t offset,
                        uint32_t length, void* user_data);
void p2p_stream_on_end(const unsigned char* resource_id, unsigned char resource_id_length,
                       const char* peer_id, unsigned char result, void* user_data);

/* Tests take the transfer's place: with a hook set, a stream's requests go
 * to it instead of the service loop. Process-wide; NULL restores the loop. */
typedef void (*p2p_stream_request_hook)(p2p_context* ctx, const p2p_request_record* record);
void p2p_stream_set_request_hook(p2p_stream_request_hook hook);

/* Installs the "/stream" handler on the context's HTTP server. */
void p2p_http_install(p2p_context* ctx);
/* The Content-Type of a file name by its ending. */
const char* p2p_mime_type(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_STREAM_SESSION_H_ */
