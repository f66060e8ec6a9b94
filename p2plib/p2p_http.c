/* The "/stream" handler of the library's HTTP server: answers a byte range
 * of a stream's cache file, waiting for bytes that have not arrived yet.
 * Each request runs on one of the server's worker threads and holds a
 * reference to its session until it ends. */
#define _GNU_SOURCE /* POLLRDHUP */
#include <civetweb.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "p2p_context.h"
#include "p2p_log.h"
#include "p2p_stream_session.h"
#include "utils/connection_socket.h"

enum {
  P2P_STREAM_CHUNK = 512,
  P2P_ZERO_TAIL = 128,  /* a start this close to the end gets zeros while it has not arrived */
  P2P_ID_BUFFER = 1024, /* the URL-decoded id */
  P2P_WAIT_SLICE_MS = 1000,
};

static const char* const answer_500 = "HTTP/1.1 500  Error\r\n\r\n";

static const struct {
  const char* ending;
  const char* type;
} mime_types[] = {
    {".wav", "audio/x-wav"},
    {".mp4a", "audio/mp4"},
    {".m4a", "audio/mp4"},
    {".mp3", "audio/mpeg"},
    {".mp2", "audio/mpeg"},
    {".mpga", "audio/mpeg"},
    {".m3a", "audio/mpeg"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".m3u", "audio/x-mpegurl"},
    {".ram", "audio/x-pn-realaudio"},
    {".ra", "audio/x-pn-realaudio"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".spx", "audio/ogg"},
    {".aac", "audio/x-aac"},
    {".wma", "audio/x-ms-wma"},
};

const char* p2p_mime_type(const char* path) {
  size_t length = strlen(path);
  for (size_t i = 0; i < sizeof mime_types / sizeof mime_types[0]; ++i) {
    size_t n = strlen(mime_types[i].ending);
    if (n < length && strcasecmp(path + length - n, mime_types[i].ending) == 0)
      return mime_types[i].type;
  }
  return "application/octet-stream";
}

/* Whether the client has closed its side (or the socket failed). */
static int connection_gone(int fd) {
  if (fd < 0) return 0;
  struct pollfd p = {.fd = fd, .events = POLLIN | POLLRDHUP};
  if (poll(&p, 1, 0) <= 0) return 0;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return 1;
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

static void deadline_after(struct timespec* at, long ms) {
  clock_gettime(CLOCK_MONOTONIC, at);
  at->tv_sec += ms / 1000;
  at->tv_nsec += (ms % 1000) * 1000000L;
  if (at->tv_nsec >= 1000000000L) {
    at->tv_sec += 1;
    at->tv_nsec -= 1000000000L;
  }
}

static int earlier(const struct timespec* a, const struct timespec* b) {
  return a->tv_sec < b->tv_sec || (a->tv_sec == b->tv_sec && a->tv_nsec < b->tv_nsec);
}

static uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

/* Whether the chunk at `position` can be settled now (under the session's
 * mutex): its bytes have arrived, or the stream is finished and the chunk
 * shrinks to the contiguous end (0: nothing more to send). */
/* The chunk at `position` once no more bytes are to come (under the
 * session's mutex): what has arrived of it, up to the contiguous end (0:
 * nothing more to send). */
static uint64_t last_chunk(const p2p_stream_session* s, uint64_t position, uint64_t end) {
  uint64_t ready = (uint64_t)s->slot.start_offset + s->available;
  return position >= ready ? 0 : min_u64(P2P_STREAM_CHUNK, min_u64(ready, end + 1) - position);
}

/* Whether the chunk at `position` can be settled now (under the session's
 * mutex): its bytes have arrived, or the stream is finished and the chunk
 * shrinks to the contiguous end. */
static int chunk_settled(const p2p_stream_session* s, uint64_t position, uint64_t end,
                         uint64_t* chunk) {
  if (s->finished) {
    *chunk = last_chunk(s, position, end);
    return 1;
  }
  return (uint64_t)s->slot.start_offset + s->available >= position + *chunk;
}

/* Waits (under the session's mutex) until the chunk at `position` is
 * settled; 0 when the reader ends after this chunk instead, which shrinks
 * to what has arrived: its client has gone, a newer reader took its place,
 * or the bytes did not come within the list's wait. */
static int wait_for_chunk(p2p_stream_list* list, p2p_stream_session* s, p2p_stream_waiter* waiter,
                          uint64_t position, uint64_t end, uint64_t* chunk, int socket_fd) {
  struct timespec give_up;
  deadline_after(&give_up, (long)list->wait_ms);
  while (!chunk_settled(s, position, end, chunk)) {
    if (waiter->ended) break;
    struct timespec at;
    deadline_after(&at, P2P_WAIT_SLICE_MS);
    if (earlier(&give_up, &at)) at = give_up;
    if (pthread_cond_timedwait(&s->wake, &s->lock, &at) != ETIMEDOUT) continue;
    /* A stream that failed stays for a retry that may never come: its
     * readers end, as their players' sockets would. */
    if (!earlier(&at, &give_up)) break;
    /* A reader left behind by a seek must not hold its worker forever. */
    pthread_mutex_unlock(&s->lock);
    int gone = connection_gone(socket_fd);
    pthread_mutex_lock(&s->lock);
    if (gone) break;
  }
  if (chunk_settled(s, position, end, chunk)) return 1;
  *chunk = last_chunk(s, position, end);
  return 0;
}

/* Serves [start, end] of the cache file in chunks that wait for the bytes
 * to arrive; stops at the contiguous end once the stream is finished. */
static void serve_chunks(struct mg_connection* conn, p2p_stream_list* list, p2p_stream_session* s,
                         int file, uint64_t start, uint64_t end, int socket_fd) {
  unsigned char buffer[P2P_STREAM_CHUNK];
  uint64_t position = start;
  uint64_t chunk = min_u64(P2P_STREAM_CHUNK, end + 1 - position);
  int going_on = 1;
  while (chunk != 0) {
    pthread_mutex_lock(&s->lock);
    int settled = chunk_settled(s, position, end, &chunk);
    pthread_mutex_unlock(&s->lock);
    if (!settled) {
      p2p_stream_waiter waiter;
      p2p_stream_wait_begin(list, &waiter, s);
      pthread_mutex_lock(&s->lock);
      going_on = wait_for_chunk(list, s, &waiter, position, end, &chunk, socket_fd);
      pthread_mutex_unlock(&s->lock);
      p2p_stream_wait_end(list, &waiter);
    }
    if (chunk == 0) break;
    ssize_t n = pread(file, buffer, (size_t)chunk, (off_t)position);
    if (n != (ssize_t)chunk) {
      p2p_log(P2P_LOG_WARNING, "streaming: reading from file %s failed: %s", s->path,
              n < 0 ? strerror(errno) : "short read");
      mg_printf(conn, "%s", answer_500);
      return;
    }
    if (mg_write(conn, buffer, (size_t)chunk) < (int)chunk) return; /* the client has gone */
    if (!going_on) return;
    position += chunk;
    chunk = min_u64(P2P_STREAM_CHUNK, end + 1 - position);
  }
}

/* Sends [first, last] of the cache file as it is (every byte has arrived). */
static void send_arrived(struct mg_connection* conn, p2p_stream_session* s, int file,
                         uint64_t first, uint64_t last) {
  unsigned char buffer[P2P_ZERO_TAIL];
  size_t n = (size_t)(last - first + 1);
  ssize_t got = pread(file, buffer, n, (off_t)first);
  if (got != (ssize_t)n) {
    p2p_log(P2P_LOG_WARNING, "streaming: reading from file %s failed: %s", s->path,
            got < 0 ? strerror(errno) : "short read");
    mg_printf(conn, "%s", answer_500);
    return;
  }
  mg_write(conn, buffer, n);
}

static void send_zeros(struct mg_connection* conn, uint64_t count) {
  static const unsigned char zeros[P2P_ZERO_TAIL];
  while (count > 0) {
    size_t n = (size_t)min_u64(count, sizeof zeros);
    if (mg_write(conn, zeros, n) < (int)n) return;
    count -= n;
  }
}

/* Parses the "Range" header: "bytes=a-b", "bytes=a-" or "bytes=-n". */
static void parse_range(const char* header, long* start, long* end) {
  *start = 0;
  *end = 2147483647L;
  if (header == NULL) return;
  long a = 0, b = 0;
  int numbers = sscanf(header, "bytes=%ld-%ld", &a, &b);
  if (numbers >= 1) *start = a;
  if (numbers == 2) *end = b;
}

static int serve_stream(struct mg_connection* conn, p2p_context* ctx);

static int stream_handler(struct mg_connection* conn, void* arg) {
  p2p_context* ctx = arg;
  p2p_streams_reader_enter(ctx->streams);
  int status = serve_stream(conn, ctx);
  p2p_streams_reader_leave(ctx->streams);
  return status;
}

static int serve_stream(struct mg_connection* conn, p2p_context* ctx) {
  const struct mg_request_info* info = mg_get_request_info(conn);
  if (strcmp(info->remote_addr, "127.0.0.1") != 0) {
    mg_printf(conn, "HTTP/1.1 403  Forbidden\r\n\r\n");
    return 403;
  }
  long start, end;
  parse_range(mg_get_header(conn, "Range"), &start, &end);

  char id[P2P_ID_BUFFER];
  int id_length = -1;
  if (info->query_string != NULL)
    id_length = mg_get_var(info->query_string, strlen(info->query_string), "id", id, sizeof id);
  if (id_length < 0) {
    mg_printf(conn, "HTTP/1.1 500  Error\r\n\r\nHost: resource id is mandatory");
    return 500;
  }
  p2p_stream_session* s =
      id_length > P2P_RESOURCE_ID_MAX
          ? NULL
          : p2p_stream_acquire(ctx->streams, (const unsigned char*)id, (size_t)id_length);
  if (s == NULL) {
    char text[512];
    p2p_log_repeated(
        P2P_LOG_WARNING, "streaming: received request for non-existent resource %s",
        p2p_log_escape((const unsigned char*)id, (size_t)id_length, text, sizeof text));
    mg_printf(conn, "HTTP/1.1 404  Not found\r\n\r\n");
    return 404;
  }

  int64_t total = s->total_size;
  int64_t first = start < 0 ? total + start : start;
  if (first < 0) first = 0; /* a suffix longer than the song is the whole song */
  int64_t last = end < total - 1 ? end : total - 1;
  int status = 200;
  if (first >= total || last < first) {
    mg_printf(conn,
              "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%lu\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n",
              (unsigned long)total);
    status = 416;
  } else {
    int file = open(s->path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      p2p_log(P2P_LOG_WARNING, "streaming: opening file %s for reading failed: %s", s->path,
              strerror(errno));
      mg_printf(conn, "%s", answer_500);
      status = 500;
    } else {
      /* Found before anything is written: a client that has gone would
       * reset the connection at our first write, and a reset socket has no
       * peer to find it by. */
      int socket_fd = connection_socket_find(ctx->http_port, NULL, info->remote_port);
      mg_printf(conn,
                "HTTP/1.1 200 OK\r\nX-SocketTimeout: 30\r\nAccept-Ranges: bytes\r\n"
                "Content-Type: %s\r\nContent-Range: bytes %lu-%lu/%lu\r\n"
                "Content-Length: %lu\r\nConnection: close\r\n\r\n",
                p2p_mime_type(s->path), (unsigned long)first, (unsigned long)last,
                (unsigned long)total, (unsigned long)(last - first + 1));
      if (total - first <= P2P_ZERO_TAIL) {
        /* A player probing the end of the file (for a tag) is not kept
         * waiting for the last block; once it has arrived it is real. */
        pthread_mutex_lock(&s->lock);
        int arrived = p2p_ranges_cover(&s->ranges, (uint32_t)first, (uint32_t)(last - first + 1));
        pthread_mutex_unlock(&s->lock);
        if (arrived)
          send_arrived(conn, s, file, (uint64_t)first, (uint64_t)last);
        else
          send_zeros(conn, (uint64_t)(last - first + 1));
      } else
        serve_chunks(conn, ctx->streams, s, file, (uint64_t)first, (uint64_t)last, socket_fd);
      close(file);
    }
  }
  p2p_stream_release(ctx->streams, s);
  return status;
}

void p2p_http_install(p2p_context* ctx) {
  mg_set_request_handler(ctx->http, "/stream$", stream_handler, ctx);
}
