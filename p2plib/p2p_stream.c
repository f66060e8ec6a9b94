/* Stream sessions: start, retry and stop, the transfer's handlers that
 * write the cache file and track the received ranges, and the references
 * that keep a session alive while anyone uses it. */
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "p2p_context.h"
#include "p2p_log.h"
#include "p2p_stream_session.h"

/* While set, it receives the transfer requests in place of p2p_post_request. It is atomic so that
   it can be set while another thread posts. */
static _Atomic(p2p_stream_request_hook) request_hook;

void p2p_stream_set_request_hook(p2p_stream_request_hook hook) {
  atomic_store(&request_hook, hook);
}

/* The caller must already hold a reference for the transfer; p2p_stream_on_end gives it back. The
   request carries the session as its user data, so both handlers can find it, while the caller's
   own pointer stays in s->slot. */
static void post_transfer(p2p_stream_session* s, const p2p_stream_record* record,
                          uint32_t start_offset) {
  p2p_request_record request;
  memset(&request, 0, sizeof request);
  memcpy(request.session_id, record->session_id, P2P_ID_SIZE);
  request.saver = p2p_stream_on_data;
  request.saver_finished = p2p_stream_on_end;
  request.resources[0] = s->slot;
  request.resources[0].start_offset = start_offset;
  request.resources[0].user_data = s;
  request.resource_count = 1;
  /* The cap bounds the memcpy below, whatever count the record carries. */
  request.peer_count = record->peer_count > P2P_MAX_PEERS ? P2P_MAX_PEERS : record->peer_count;
  memcpy(request.peers, record->peers, request.peer_count * sizeof request.peers[0]);
  p2p_stream_request_hook hook = atomic_load(&request_hook);
  if (hook != NULL)
    hook(s->ctx, &request);
  else
    p2p_post_request(s->ctx, &request);
}

static int same_id(const p2p_stream_session* s, const unsigned char* id, size_t length) {
  return s->slot.id_length == length && memcmp(s->slot.id, id, length) == 0;
}

/* The list's lock must be held, and the result stays valid after unlocking only if a reference was
   taken meanwhile. */
static p2p_stream_session* find_locked(p2p_stream_list* list, const unsigned char* id,
                                       size_t length) {
  for (p2p_stream_session* s = list->first; s != NULL; s = s->next)
    if (same_id(s, id, length)) return s;
  return NULL;
}

static void unlink_locked(p2p_stream_list* list, p2p_stream_session* s) {
  for (p2p_stream_session** at = &list->first; *at != NULL; at = &(*at)->next)
    if (*at == s) {
      *at = s->next;
      s->next = NULL;
      return;
    }
}

/* Runs once the last reference is gone, with no lock held. The file is closed before destroy_cb
   gets its path, and the callback comes before the free because its arguments lie inside the
   session. */
static void destroy(p2p_stream_session* s) {
  if (s->fd >= 0) close(s->fd);
  if (s->destroy_cb != NULL)
    s->destroy_cb(s->slot.id, s->slot.id_length, s->path, &s->slot.user_data);
  p2p_log(P2P_LOG_STATUS, "Destroying streaming session saving to file %s", s->path);
  p2p_ranges_release(&s->ranges);
  pthread_cond_destroy(&s->wake);
  pthread_mutex_destroy(&s->lock);
  free(s);
}

/* Timed waits on this condition need deadlines from CLOCK_MONOTONIC; a change of the wall clock
   then neither shortens nor stretches them. */
static void monotonic_cond_init(pthread_cond_t* cond) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attr);
  pthread_condattr_destroy(&attr);
}

p2p_stream_list* p2p_streams_create(unsigned max_waiting, uint32_t wait_ms) {
  p2p_stream_list* list = calloc(1, sizeof *list);
  if (list == NULL) return NULL;
  pthread_mutex_init(&list->lock, NULL);
  monotonic_cond_init(&list->readers_gone);
  list->max_waiting = max_waiting > 0 ? max_waiting : 1;
  list->wait_ms = wait_ms;
  return list;
}

/* Clearing `listed` tells a later p2p_stream_wait_end that there is nothing left to unlink, so
   `waiting` is not lowered twice. */
static void unlink_waiter_locked(p2p_stream_list* list, p2p_stream_waiter* w) {
  for (p2p_stream_waiter** at = &list->waiters; *at != NULL; at = &(*at)->next)
    if (*at == w) {
      *at = w->next;
      w->next = NULL;
      w->listed = 0;
      --list->waiting;
      return;
    }
}

/* Waiters are appended at the tail, so the head has waited longest. With a limit of 2 and A and B
   listed, a new C ends A and the list becomes B, C. */
void p2p_stream_wait_begin(p2p_stream_list* list, p2p_stream_waiter* w, p2p_stream_session* s) {
  w->next = NULL;
  w->session = s;
  w->ended = 0;
  pthread_mutex_lock(&list->lock);
  /* The server's workers are few: a new waiter takes the place of the one
   * that has waited longest (most likely a reader a seek left behind, or
   * one of a stream whose peers have gone) rather than leave none free. */
  if (list->waiting >= list->max_waiting && list->waiters != NULL) {
    p2p_stream_waiter* oldest = list->waiters;
    unlink_waiter_locked(list, oldest);
    /* Lock order is the list first, then the session; taking them the other way round elsewhere
       could deadlock. The broadcast is needed because several readers may sleep on the same
       session, and each has its own waiter to check. */
    pthread_mutex_lock(&oldest->session->lock);
    oldest->ended = 1;
    pthread_cond_broadcast(&oldest->session->wake);
    pthread_mutex_unlock(&oldest->session->lock);
  }
  p2p_stream_waiter** at = &list->waiters;
  while (*at != NULL) at = &(*at)->next;
  *at = w;
  w->listed = 1;
  ++list->waiting;
  pthread_mutex_unlock(&list->lock);
}

/* To be called for an ended waiter too: it is already unlinked, and this then does nothing. */
void p2p_stream_wait_end(p2p_stream_list* list, p2p_stream_waiter* w) {
  pthread_mutex_lock(&list->lock);
  if (w->listed) unlink_waiter_locked(list, w);
  pthread_mutex_unlock(&list->lock);
}

void p2p_streams_reader_enter(p2p_stream_list* list) {
  pthread_mutex_lock(&list->lock);
  ++list->readers;
  pthread_mutex_unlock(&list->lock);
}

void p2p_streams_reader_leave(p2p_stream_list* list) {
  pthread_mutex_lock(&list->lock);
  /* The last reader out wakes p2p_streams_stop_all, which waits for this count to reach 0. */
  if (--list->readers == 0) pthread_cond_broadcast(&list->readers_gone);
  pthread_mutex_unlock(&list->lock);
}

static void mark_finished(p2p_stream_session* s) {
  pthread_mutex_lock(&s->lock);
  s->finished = 1;
  pthread_cond_broadcast(&s->wake);
  pthread_mutex_unlock(&s->lock);
}

void p2p_streams_stop_all(p2p_stream_list* list) {
  /* Takes one session per round, because p2p_stream_release locks the list itself and may run
     destroy_cb. The head is read anew each time, as the list may change while unlocked. */
  for (;;) {
    pthread_mutex_lock(&list->lock);
    p2p_stream_session* s = list->first;
    if (s != NULL) {
      unlink_locked(list, s);
      mark_finished(s);
    }
    pthread_mutex_unlock(&list->lock);
    if (s == NULL) break;
    p2p_stream_release(list, s);
  }
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  /* One absolute deadline covers the whole wait, so early wake-ups do not extend the two seconds.
     Readers still inside after that no longer hold up the stop. */
  until.tv_sec += 2;
  pthread_mutex_lock(&list->lock);
  while (list->readers > 0)
    if (pthread_cond_timedwait(&list->readers_gone, &list->lock, &until) == ETIMEDOUT) break;
  pthread_mutex_unlock(&list->lock);
}

/* Frees the list alone; sessions still linked would not be released, so p2p_streams_stop_all comes
   first. */
void p2p_streams_release(p2p_stream_list* list) {
  if (list == NULL) return;
  pthread_cond_destroy(&list->readers_gone);
  pthread_mutex_destroy(&list->lock);
  free(list);
}

p2p_stream_session* p2p_stream_acquire(p2p_stream_list* list, const unsigned char* id,
                                       size_t id_length) {
  pthread_mutex_lock(&list->lock);
  p2p_stream_session* s = find_locked(list, id, id_length);
  /* Counted under the same lock as the lookup, so the session cannot be destroyed in between.
     Every session returned needs a p2p_stream_release. */
  if (s != NULL) ++s->references;
  pthread_mutex_unlock(&list->lock);
  return s;
}

/* Must not be called with the list's lock held. The count is judged under the lock, but destroy
   runs after it so that destroy_cb may use the list. */
void p2p_stream_release(p2p_stream_list* list, p2p_stream_session* s) {
  pthread_mutex_lock(&list->lock);
  int last = --s->references == 0;
  pthread_mutex_unlock(&list->lock);
  if (last) destroy(s);
}

int p2p_start_stream(p2p_context* ctx, const p2p_stream_record* record) {
  p2p_stream_list* list = ctx->streams;
  const p2p_resource_slot* slot = &record->resource;
  pthread_mutex_lock(&list->lock);
  /* The lock is held from this check until the session is linked, so two starts of one id cannot
     both succeed. */
  if (find_locked(list, slot->id, slot->id_length) != NULL) {
    pthread_mutex_unlock(&list->lock);
    p2p_log(P2P_LOG_WARNING,
            "Already existing streaming session with the specified resource id found, exiting!");
    return 0;
  }
  p2p_stream_session* s = calloc(1, sizeof *s);
  if (s == NULL) {
    pthread_mutex_unlock(&list->lock);
    return 0;
  }
  s->ctx = ctx;
  s->references = 2; /* the list and the transfer */
  s->finished_cb = record->finished;
  s->progress_cb = record->progress;
  s->destroy_cb = record->destroy;
  s->slot = *slot;
  memcpy(s->path, record->cache_path, sizeof s->path);
  s->path[sizeof s->path - 1] = 0;
  s->total_size = record->total_size;
  /* Opening truncates, so whatever an earlier stream left in the cache file is gone. */
  s->fd = open(s->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  /* A plain free, not destroy: the lock and condition do not exist yet, and a refused start
     reports by its return value without calling destroy_cb. */
  if (s->fd < 0) {
    pthread_mutex_unlock(&list->lock);
    p2p_log(P2P_LOG_WARNING, " Failed opening \"cache\" file %s: %s! Streaming cancelled.", s->path,
            strerror(errno));
    free(s);
    return 0;
  }
  /* Both must be ready before the session is linked, since other threads may lock it as soon as
     they can find it. */
  pthread_mutex_init(&s->lock, NULL);
  monotonic_cond_init(&s->wake);
  s->next = list->first;
  list->first = s;
  pthread_mutex_unlock(&list->lock);
  /* A stop may come in before this call, but the transfer's reference keeps the session alive. */
  post_transfer(s, record, slot->start_offset);
  return 1;
}

int p2p_retry_stream(p2p_context* ctx, const p2p_stream_record* record) {
  p2p_stream_list* list = ctx->streams;
  p2p_stream_session* s = p2p_stream_acquire(list, record->resource.id, record->resource.id_length);
  if (s == NULL) {
    p2p_log(P2P_LOG_WARNING, "Trying to retry session for non-existent resource id, exiting!");
    return 0;
  }
  pthread_mutex_lock(&s->lock);
  if (!s->failed) {
    pthread_mutex_unlock(&s->lock);
    p2p_log(P2P_LOG_WARNING, "Trying to retry session that's not failed (yet), exiting!");
    p2p_stream_release(list, s);
    return 0;
  }
  /* The new transfer is running: a second retry waits for it to fail. */
  s->failed = 0;
  uint32_t offset = s->slot.start_offset;
  /* Only an unbroken run from the start offset is kept. With start 0 and bytes 0-4999 and
     8000-8999 received, the retry asks from 5000 on, and the later piece is fetched again. If the
     first range begins elsewhere, everything is asked again. */
  int keep = s->ranges.count > 0 && s->ranges.items[0].offset == s->slot.start_offset;
  if (keep) offset = s->ranges.items[0].offset + s->ranges.items[0].length;
  p2p_ranges_truncate(&s->ranges, keep);
  pthread_mutex_unlock(&s->lock);
  p2p_log(P2P_LOG_STATUS, "Retrying streaming session (%s) from offset %u", s->path, offset);
  /* The reference taken above is the new transfer's. */
  post_transfer(s, record, offset);
  return 1;
}

/* Stops the listed stream of the resource id; with `any` 0, only when its
 * slot carries `user_data`. */
static int stop_stream(p2p_context* ctx, const unsigned char* resource_id,
                       unsigned char resource_id_length, int any, const void* user_data) {
  p2p_stream_list* list = ctx->streams;
  pthread_mutex_lock(&list->lock);
  p2p_stream_session* s = find_locked(list, resource_id, resource_id_length);
  /* A stream under this id with other user data counts as not found, so the caller gets 0 and that
     stream goes on. */
  if (s != NULL && !any && s->slot.user_data != user_data) s = NULL;
  if (s != NULL) {
    mark_finished(s);
    unlink_locked(list, s);
  }
  pthread_mutex_unlock(&list->lock);
  if (s == NULL) return 0;
  /* Gives back the list's reference. A transfer still running holds its own, so the file stays
     open until p2p_stream_on_end. */
  p2p_stream_release(list, s);
  return 1;
}

int p2p_stop_stream(p2p_context* ctx, const unsigned char* resource_id,
                    unsigned char resource_id_length) {
  return stop_stream(ctx, resource_id, resource_id_length, 1, NULL);
}

int p2p_stop_stream_of(p2p_context* ctx, const unsigned char* resource_id,
                       unsigned char resource_id_length, const void* user_data) {
  return stop_stream(ctx, resource_id, resource_id_length, 0, user_data);
}

void p2p_stream_on_data(const unsigned char* resource_id, unsigned char resource_id_length,
                        const char* sender_id, const unsigned char* data, uint32_t offset,
                        uint32_t length, void* user_data) {
  (void)resource_id;
  (void)resource_id_length;
  p2p_stream_session* s = user_data;
  /* A peer may claim bytes past the song's end: they are not the song's. */
  if (offset >= s->total_size) return;
  /* The check above keeps the subtraction from wrapping. With total_size 10000, a block of 2000 at
     9000 is cut to 1000. */
  if (length > s->total_size - offset) length = s->total_size - offset;
  size_t written = 0;
  while (written < length) {
    ssize_t n = pwrite(s->fd, data + written, length - written, (off_t)offset + written);
    if (n < 0 && errno == EINTR) continue;
    /* Returning here leaves the block out of the ranges, so they name only bytes that were
       written. */
    if (n <= 0) {
      p2p_log(P2P_LOG_WARNING, "streaming: file %s write failed: %s", s->path,
              n < 0 ? strerror(errno) : "nothing written");
      return;
    }
    written += (size_t)n;
  }
  /* The range is added after the write, so a reader that sees it finds the bytes in the file. */
  pthread_mutex_lock(&s->lock);
  p2p_ranges_add(&s->ranges, offset, length);
  uint32_t available = s->available;
  /* Readers can use only the run that begins at the start offset. With 5000 bytes available from
     0, a block at 8000 is recorded but wakes nobody and reports no progress; a block at 5000
     lengthens the run and does both. */
  if (s->ranges.count > 0 && s->ranges.items[0].offset == s->slot.start_offset &&
      s->ranges.items[0].length != s->available) {
    available = s->available = s->ranges.items[0].length;
    pthread_cond_broadcast(&s->wake);
  } else {
    pthread_mutex_unlock(&s->lock);
    return;
  }
  pthread_mutex_unlock(&s->lock);
  /* Called without the session's lock, hence the local `available`: the field may change once the
     lock is released. */
  if (s->progress_cb != NULL)
    s->progress_cb(s->slot.id, s->slot.id_length, sender_id, s->path, 0, available,
                   &s->slot.user_data);
}

void p2p_stream_on_end(const unsigned char* resource_id, unsigned char resource_id_length,
                       const char* peer_id, unsigned char result, void* user_data) {
  (void)resource_id;
  (void)resource_id_length;
  p2p_stream_session* s = user_data;
  pthread_mutex_lock(&s->lock);
  /* Once every byte of the song is in the file the stream is complete, however
   * the transfer ends: a player that plays to the song's end (all bytes
   * served) stops the session, often before the peer's closing message. */
  if (result != 0 && p2p_ranges_cover(&s->ranges, 0, s->total_size)) result = 0;
  /* A failure leaves `finished` alone and opens the way for p2p_retry_stream, which accepts a
     session only while `failed` is set. */
  s->failed = result != 0;
  if (result == 0) s->finished = 1;
  pthread_cond_broadcast(&s->wake);
  pthread_mutex_unlock(&s->lock);
  if (s->finished_cb != NULL)
    s->finished_cb(s->slot.id, s->slot.id_length, peer_id, s->path, result, &s->slot.user_data);
  /* Comes last, as it may destroy the session the callback was reading. Each posted transfer must
     end here exactly once; a retry made from inside finished_cb has taken a reference of its own. */
  p2p_stream_release(s->ctx->streams, s);
}
