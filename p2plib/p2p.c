/* The context's life: initialisation, the loop thread's start and stop,
 * release, and the calls other threads make into a running context. */
#include "p2p.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "p2p_context.h"
#include "p2p_inbox.h"
#include "p2p_log.h"
#include "p2p_session.h"
#include "p2p_shim.h"
#include "p2p_stream_session.h"
#include "p2p_testing.h"
#include "p2p_transfer.h"

void p2p_install_intercept(p2p_context* ctx);

#define P2P_HTTP_WORKERS "32"

enum {
  P2P_PING_INTERVAL_MS = 7000,
  P2P_PUNCH_INTERVAL_MS = 1000,
  P2P_IDLE_INTERVAL_MS = 3000,
  P2P_RESEND_CHECK_MS = 50,
  P2P_FIRST_HTTP_PORT = 1025,
  P2P_SESSION_STALL_MS = 60000,
  P2P_SESSION_OVERALL_MS = 3600000,
  /* Readers waiting for bytes may hold half of the streaming server's
   * workers (P2P_HTTP_WORKERS); each waits as long as the socket time-out
   * its answer announces (X-SocketTimeout: 30). */
  P2P_WAITING_READERS = 16,
  P2P_STREAM_WAIT_MS = 30000,
  /* p2p_stop's wait for the loop: it sees the request within a pass (at
   * most the resend check's 50 ms); longer only while a callback holds it. */
  P2P_STOP_WAIT_MS = 5000,
  /* Connections one remote address may hold: ENet's default (every peer)
   * would let one host fill the whole table, and no session could then
   * connect. A device behind a NAT shares its address with the others of
   * its home, each with a primary and a standby per session. */
  P2P_PEERS_PER_ADDRESS = 16,
};

static atomic_uint ping_interval_ms = P2P_PING_INTERVAL_MS;
static atomic_uint punch_interval_ms = P2P_PUNCH_INTERVAL_MS;
static atomic_uint idle_interval_ms = P2P_IDLE_INTERVAL_MS;
static atomic_uint session_stall_ms = P2P_SESSION_STALL_MS;
static atomic_uint session_overall_ms = P2P_SESSION_OVERALL_MS;
static atomic_uint stream_wait_ms = P2P_STREAM_WAIT_MS;
static atomic_uint stop_wait_ms = P2P_STOP_WAIT_MS;
static atomic_int loopback_only;
static p2p_impairment impairment; /* set while no context exists */

void p2p_set_impairment(const p2p_impairment* i) {
  if (i != NULL)
    impairment = *i;
  else
    memset(&impairment, 0, sizeof impairment);
}

void p2p_set_intervals(uint32_t ping_ms, uint32_t punch_ms, uint32_t idle_ms) {
  if (ping_ms != 0) atomic_store(&ping_interval_ms, ping_ms);
  if (punch_ms != 0) atomic_store(&punch_interval_ms, punch_ms);
  if (idle_ms != 0) atomic_store(&idle_interval_ms, idle_ms);
}

void p2p_set_session_limits(uint32_t stall_ms, uint32_t overall_ms) {
  if (stall_ms != 0) atomic_store(&session_stall_ms, stall_ms);
  if (overall_ms != 0) atomic_store(&session_overall_ms, overall_ms);
}

void p2p_set_stream_wait(uint32_t wait_ms) {
  if (wait_ms != 0) atomic_store(&stream_wait_ms, wait_ms);
}

void p2p_set_stop_wait(uint32_t wait_ms) {
  if (wait_ms != 0) atomic_store(&stop_wait_ms, wait_ms);
}

void p2p_confine_to_loopback(int on) { atomic_store(&loopback_only, on); }

const char* p2p_ip_text(uint32_t ip, char* text) {
  struct in_addr address = {.s_addr = ip};
  if (inet_ntop(AF_INET, &address, text, 16) == NULL) strcpy(text, "?");
  return text;
}

static int is_loopback(uint32_t ip) { return (ntohl(ip) >> 24) == 127; }

int p2p_send_raw(p2p_context* ctx, const ENetAddress* to, const void* data, size_t length) {
  if (atomic_load(&loopback_only) && !is_loopback(to->host)) {
    char ip[16];
    p2p_log(P2P_LOG_DEBUG, "Not sending to %s:%d outside the loopback network",
            p2p_ip_text(to->host, ip), to->port);
    return -1;
  }
  ENetBuffer buffer = {.data = (void*)data, .dataLength = length};
  return enet_socket_send(ctx->host->socket, to, &buffer, 1) < 0 ? -1 : 0;
}

uint32_t p2p_idle_timer(void* arg) {
  p2p_context* ctx = arg;
  p2p_transfer_idle_check(ctx);
  p2p_sessions_check_deadlines(ctx);
  p2p_log_flush_repeated(0);
  return ctx->idle_interval_ms;
}

uint32_t p2p_resend_timer(void* arg) {
  p2p_transfer_resend_check(arg);
  return P2P_RESEND_CHECK_MS;
}

static int quiet_http_log(const struct mg_connection* conn, const char* message) {
  (void)conn;
  (void)message;
  return 1;
}

static struct mg_context* start_http(uint16_t port) {
  char ports[32];
  snprintf(ports, sizeof ports, "127.0.0.1:%u", (unsigned)port);
  /* A reader waiting for bytes holds its worker: enough workers that
   * readers left behind (or any local process) cannot take them all (the
   * waiting ones hold at most P2P_WAITING_READERS), and a send that the
   * client does not take ends after the socket time-out the answer
   * announces (X-SocketTimeout: 30). */
  const char* options[] = {"listening_ports",
                           ports,
                           "num_threads",
                           P2P_HTTP_WORKERS,
                           "request_timeout_ms",
                           "30000",
                           "enable_directory_listing",
                           "no",
                           NULL};
  struct mg_callbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.log_message = quiet_http_log;
  return mg_start(&callbacks, NULL, options);
}

/* Tries the given port once, or every port from 1025 when none is given. */
static struct mg_context* start_http_server(uint16_t given, uint16_t* chosen) {
  static atomic_int library_ready;
  if (!atomic_exchange(&library_ready, 1)) mg_init_library(0);
  if (given != 0) {
    *chosen = given;
    return start_http(given);
  }
  for (uint32_t port = P2P_FIRST_HTTP_PORT; port <= 65535; ++port) {
    struct mg_context* http = start_http((uint16_t)port);
    if (http != NULL) {
      *chosen = (uint16_t)port;
      return http;
    }
  }
  return NULL;
}

/* Stopping the server joins its listening thread, which looks at the stop
 * flag only between polls of its socket, once every two seconds. While
 * the stop runs, a knocker connects to the listening port now and then,
 * so that the poll returns and the thread sees the flag at once. A knock
 * taken before the flag is set is a connection closed at once, which a
 * worker drops. */
typedef struct {
  uint16_t port;
  atomic_int stop;
  atomic_int done;
  mutex_t lock;
  cond_t finished;
} http_knocker;

enum { P2P_KNOCK_INTERVAL_US = 5000 };

static unsigned knock(void* arg) {
  http_knocker* k = arg;
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(k->port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (!atomic_load(&k->stop)) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      (void)connect(fd, (struct sockaddr*)&to, sizeof to);
      close(fd);
    }
    usleep(P2P_KNOCK_INTERVAL_US);
  }
  mutex_lock(k->lock);
  atomic_store(&k->done, 1);
  cond_broadcast(&k->finished);
  mutex_unlock(k->lock);
  return 0;
}

static void stop_http(struct mg_context* http, uint16_t port) {
  http_knocker* k = calloc(1, sizeof *k);
  if (k == NULL || mutex_create(&k->lock) == NULL) {
    free(k);
    mg_stop(http);
    return;
  }
  cond_init(&k->finished);
  k->port = port;
  int knocking = thread_start(knock, k) != 0;
  mg_stop(http);
  atomic_store(&k->stop, 1);
  if (knocking) {
    mutex_lock(k->lock);
    while (!atomic_load(&k->done)) cond_wait(&k->finished, k->lock);
    mutex_unlock(k->lock);
  }
  cond_destroy(&k->finished);
  mutex_destroy(k->lock);
  free(k);
}

p2p_context* p2p_init(const char* server_name, uint16_t server_port, uint16_t local_port,
                      uint16_t http_port, uint32_t max_peers, uint32_t incoming_bandwidth,
                      uint32_t outgoing_bandwidth, p2p_feeder_cb feeder,
                      p2p_feeder_finished_cb feeder_finished,
                      const unsigned char hole_punch_id[P2P_ID_SIZE], int* error,
                      p2p_status_cb status) {
  *error = P2P_INIT_OK;
  if (enet_initialize() != 0) {
    p2p_log(P2P_LOG_WARNING, "An error occurred while initializing ENet.");
    *error = P2P_INIT_TRANSPORT;
    return NULL;
  }
  p2p_context* ctx = calloc(1, sizeof *ctx);
  if (ctx == NULL) {
    enet_deinitialize();
    *error = P2P_INIT_HOST;
    return NULL;
  }
  ctx->inbox = p2p_inbox_create();
  if (ctx->inbox == NULL || !p2p_known_peers_init(&ctx->known_peers)) {
    *error = P2P_INIT_HOST;
    goto failed;
  }
  ENetAddress bind_to = {.host = ENET_HOST_ANY, .port = local_port};
  errno = 0;
  ctx->host = enet_host_create(&bind_to, max_peers, 2, incoming_bandwidth, outgoing_bandwidth);
  if (ctx->host == NULL) {
    p2p_log(P2P_LOG_WARNING, "Failed creating enet host:%s", strerror(errno));
    *error = P2P_INIT_HOST;
    goto failed;
  }
  ctx->host->duplicatePeers = P2P_PEERS_PER_ADDRESS;
  p2p_install_intercept(ctx);
  if (enet_socket_get_address(ctx->host->socket, &ctx->own) != 0)
    p2p_log(P2P_LOG_WARNING, "Failed getting p2p socket address: %s", strerror(errno));
  ctx->shim = p2p_shim_create(&impairment, ctx->own.port);

  ctx->server_count = 1;
  if (server_name == NULL || enet_address_set_host_ip(&ctx->servers[0], server_name) != 0) {
    if (server_name == NULL || server_name[0] == 0 ||
        enet_address_set_host(&ctx->servers[0], server_name) != 0) {
      p2p_log(P2P_LOG_WARNING, "Failed resolving the specified server address %s",
              server_name != NULL ? server_name : "");
      *error = P2P_INIT_RESOLVE;
      goto failed;
    }
  }
  ctx->servers[0].port = server_port;

  ctx->http = start_http_server(http_port, &ctx->http_port);
  if (ctx->http == NULL) {
    p2p_log(P2P_LOG_WARNING, "Failed starting http server for streaming");
    *error = P2P_INIT_HTTP;
    goto failed;
  }
  ctx->streams = p2p_streams_create(P2P_WAITING_READERS, atomic_load(&stream_wait_ms));
  if (ctx->streams == NULL) {
    stop_http(ctx->http, ctx->http_port);
    *error = P2P_INIT_HTTP;
    goto failed;
  }
  p2p_http_install(ctx);

  mutex_create(&ctx->running_lock);
  cond_init(&ctx->running_cond);
  ctx->ping_interval_ms = atomic_load(&ping_interval_ms);
  ctx->punch_interval_ms = atomic_load(&punch_interval_ms);
  ctx->idle_interval_ms = atomic_load(&idle_interval_ms);
  ctx->session_stall_ms = atomic_load(&session_stall_ms);
  ctx->session_overall_ms = atomic_load(&session_overall_ms);
  ctx->stop_wait_ms = atomic_load(&stop_wait_ms);
  ctx->ping_timer = p2p_timer_add(&ctx->timers, 0, p2p_ping_timer, ctx);
  ctx->idle_timer = p2p_timer_add(&ctx->timers, ctx->idle_interval_ms, p2p_idle_timer, ctx);
  ctx->resend_timer = p2p_timer_add(&ctx->timers, P2P_RESEND_CHECK_MS, p2p_resend_timer, ctx);
  ctx->feeder = feeder;
  ctx->feeder_finished = feeder_finished;
  ctx->status = status;
  memcpy(ctx->own_id, hole_punch_id, P2P_ID_SIZE);
  p2p_log(P2P_LOG_DEBUG, "Our hole-punch sessions will be identified with id: %s",
          p2p_id_escaped(ctx->own_id, ctx->id_text));
  ctx->symmetric_nat = 1;
  return ctx;

failed:
  p2p_shim_free(ctx->shim);
  p2p_inbox_free(ctx->inbox);
  p2p_known_peers_destroy(&ctx->known_peers);
  if (ctx->host != NULL) enet_host_destroy(ctx->host);
  free(ctx);
  enet_deinitialize();
  return NULL;
}

void p2p_start(p2p_context* ctx) {
  mutex_lock(ctx->running_lock);
  /* A loop whose stop timed out and that has not ended yet goes on. */
  p2p_inbox_clear_stop(ctx->inbox);
  if (!ctx->running) {
    ctx->running = 1;
    if (thread_start(p2p_service_loop, ctx) == 0) {
      ctx->running = 0;
      p2p_log(P2P_LOG_WARNING, "Failed starting the p2p service thread");
    }
  }
  mutex_unlock(ctx->running_lock);
}

int p2p_is_running(p2p_context* ctx) {
  mutex_lock(ctx->running_lock);
  int running = ctx->running;
  mutex_unlock(ctx->running_lock);
  return running;
}

int p2p_stop(p2p_context* ctx) {
  const uint64_t until = p2p_now_ms() + ctx->stop_wait_ms;
  /* Harmless when the loop does not run: a start withdraws it. */
  p2p_inbox_request_stop(ctx->inbox);
  mutex_lock(ctx->running_lock);
  for (uint64_t now = p2p_now_ms(); ctx->running && now < until; now = p2p_now_ms())
    cond_wait_ms(&ctx->running_cond, ctx->running_lock, (uint32_t)(until - now));
  const int stopped = !ctx->running;
  mutex_unlock(ctx->running_lock);
  if (!stopped)
    p2p_log(P2P_LOG_WARNING,
            "The p2p service loop did not stop within %u ms; it stops once it is free again",
            (unsigned)ctx->stop_wait_ms);
  return stopped;
}

void p2p_free(p2p_context* ctx) {
  mutex_lock(ctx->running_lock);
  const int running = ctx->running;
  if (running) ctx->release_when_stopped = 1;
  mutex_unlock(ctx->running_lock);
  if (running) {
    p2p_log(P2P_LOG_WARNING, "The p2p service loop still runs; it releases the service as it ends");
    p2p_inbox_request_stop(ctx->inbox);
    return;
  }
  p2p_release(ctx);
}

void p2p_release(p2p_context* ctx) {
  /* Readers waiting on a stream hold the server's workers, which stopping
   * the server joins: end the streams and wake the readers first. */
  p2p_streams_stop_all(ctx->streams);
  while (ctx->sessions != NULL) p2p_session_end(ctx, ctx->sessions, P2P_END_TERMINATED);
  for (p2p_inbox_item* item = p2p_inbox_take(ctx->inbox); item != NULL;) {
    p2p_inbox_item* next = item->next;
    if (item->session != NULL) p2p_session_end(ctx, item->session, P2P_END_TERMINATED);
    free(item);
    item = next;
  }
  p2p_sessions_release_ended(ctx);
  p2p_shim_free(ctx->shim);
  p2p_timer_cancel(&ctx->timers, ctx->ping_timer);
  p2p_timer_cancel(&ctx->timers, ctx->idle_timer);
  p2p_timer_cancel(&ctx->timers, ctx->resend_timer);
  p2p_timers_clear(&ctx->timers);
  enet_host_destroy(ctx->host);
  enet_deinitialize();
  stop_http(ctx->http, ctx->http_port);
  p2p_streams_release(ctx->streams);
  p2p_inbox_free(ctx->inbox);
  p2p_known_peers_destroy(&ctx->known_peers);
  mutex_destroy(ctx->running_lock);
  cond_destroy(&ctx->running_cond);
  free(ctx);
  /* What was counted is written now, not with a later context's timer. */
  p2p_log_flush_repeated(1);
  p2p_log(P2P_LOG_DEBUG, "Released the p2p service");
}

void p2p_post_request(p2p_context* ctx, const p2p_request_record* record) {
  p2p_inbox_item* item = p2p_inbox_item_new(P2P_REQUEST);
  if (item == NULL) return;
  item->session = p2p_session_build(ctx, record, 0);
  if (item->session == NULL) {
    free(item);
    return;
  }
  p2p_inbox_put(ctx->inbox, item);
}

void p2p_set_known_peers(p2p_context* ctx, const p2p_known_peer* peers, unsigned count) {
  p2p_known_peers_set(&ctx->known_peers, peers, count);
}

static void put_notice(p2p_context* ctx, int type, const unsigned char session_id[P2P_ID_SIZE]) {
  p2p_inbox_item* item = p2p_inbox_item_new(type);
  if (item == NULL) return;
  memcpy(item->session_id, session_id, P2P_ID_SIZE);
  p2p_inbox_put(ctx->inbox, item);
}

void p2p_terminate_session(p2p_context* ctx, const unsigned char session_id[P2P_ID_SIZE]) {
  put_notice(ctx, P2P_TERMINATE, session_id);
}

void p2p_resume_feeder(p2p_context* ctx, const unsigned char session_id[P2P_ID_SIZE]) {
  put_notice(ctx, P2P_RESUME_FEEDER, session_id);
}

uint16_t p2p_streaming_port(p2p_context* ctx) { return ctx->http_port; }

uint16_t p2p_local_port(p2p_context* ctx) { return ctx->own.port; }

void p2p_dump_timers(p2p_context* ctx) {
  long n = 0;
  for (p2p_timer* t = ctx->timers.first; t != NULL; t = t->next)
    printf("timer %ld expire %ld\n", ++n, (long)t->expiry_ms);
}
