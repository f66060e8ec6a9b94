/* The service loop: takes the work other threads queued, services the ENet
 * host, dispatches its events and the library's own datagrams, runs the due
 * timers after every service call, and waits on the socket and the inbox's
 * wake-up until a datagram, work or the next timer is due. */
#include <errno.h>
#include <poll.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "p2p_context.h"
#include "p2p_inbox.h"
#include "p2p_log.h"
#include "p2p_session.h"
#include "p2p_shim.h"
#include "p2p_testing.h"
#include "p2p_transfer.h"

#define P2P_EVENT_OWN_DATAGRAM ((ENetEventType)4)
enum {
  P2P_IDLE_WAIT_MS = 5000,
  /* Service calls a stop makes at most for what arrived before it. */
  P2P_STOP_DRAIN_CALLS = 4096,
};

static _Atomic(p2p_datagram_hook) datagram_hook;
static void* _Atomic datagram_hook_user;

void p2p_set_datagram_hook(p2p_datagram_hook hook, void* user) {
  atomic_store(&datagram_hook_user, user);
  atomic_store(&datagram_hook, hook);
}

/* The context whose host this thread is servicing: ENet calls the
 * intercept only from inside enet_host_service, on the loop thread. */
static _Thread_local p2p_context* servicing;

/* ENet hands every received datagram here first. Ours (the 4-byte header
 * ENet never produces) are copied out and returned as an event of their
 * own; ENet's go on to its protocol. */
static int ENET_CALLBACK intercept(ENetHost* host, ENetEvent* event) {
  p2p_context* ctx = servicing;
  if (ctx == NULL) return 0;
  if (ctx->shim != NULL && !p2p_is_own_datagram(host->receivedData, host->receivedDataLength) &&
      p2p_shim_filter(ctx->shim, host)) {
    if (event != NULL) event->type = ENET_EVENT_TYPE_NONE;
    return 1;
  }
  if (!p2p_is_own_datagram(host->receivedData, host->receivedDataLength)) return 0;
  if (ctx->shim != NULL &&
      p2p_shim_drops_own(ctx->shim, host->receivedData, host->receivedDataLength)) {
    if (event != NULL) event->type = ENET_EVENT_TYPE_NONE;
    return 1;
  }
  size_t length = host->receivedDataLength;
  if (length > sizeof ctx->received) length = sizeof ctx->received;
  memcpy(ctx->received, host->receivedData, length);
  ctx->received_length = length;
  ctx->received_from = host->receivedAddress;
  if (event != NULL) {
    memset(event, 0, sizeof *event);
    event->type = P2P_EVENT_OWN_DATAGRAM;
  }
  return 1;
}

void p2p_install_intercept(p2p_context* ctx) { ctx->host->intercept = intercept; }

static void add_posted(p2p_context* ctx, p2p_session* session) {
  p2p_session* existing = p2p_session_find(ctx, session->id);
  int took_over = 0;
  if (existing != NULL) {
    /* The servers send the requester a PONG of its own session too; when
     * it came before the post, the side it opened holds connections to
     * the very devices of the session. Ending it would disconnect them,
     * which ends their sides as well. */
    took_over = p2p_session_take_over(ctx, session, existing);
    if (took_over) {
      p2p_log(P2P_LOG_STATUS,
              "Posted p2p session %s takes over the connections that its PONG opened",
              p2p_id_escaped(session->id, ctx->id_text));
    } else {
      p2p_log(P2P_LOG_WARNING,
              "Detected already existing (pong) p2p session %s - probably obsoleted user id. "
              "Removing.",
              p2p_id_escaped(session->id, ctx->id_text));
      p2p_session_end(ctx, existing, P2P_END_DUPLICATE);
    }
  }
  p2p_session_add(ctx, session);
  if (took_over) p2p_transfer_drive_session(ctx, session);
}

static void resume_feeder(p2p_context* ctx, const unsigned char id[P2P_ID_SIZE]) {
  p2p_session* session = p2p_session_find(ctx, id);
  if (session == NULL || session->feeder == NULL) return;
  p2p_log(P2P_LOG_STATUS, "Resuming feeder for p2p session %s", p2p_id_escaped(id, ctx->id_text));
  p2p_transfer_resume_feeder(ctx, session);
}

static void terminate(p2p_context* ctx, const unsigned char id[P2P_ID_SIZE]) {
  p2p_session* session = p2p_session_find(ctx, id);
  if (session != NULL) p2p_session_end(ctx, session, P2P_END_TERMINATED);
}

/* Everything other threads queued so far, in their order: called on every
 * pass, so work whose wake-up was lost waits one pass at most. */
static void take_work(p2p_context* ctx) {
  for (p2p_inbox_item* item = p2p_inbox_take(ctx->inbox); item != NULL;) {
    p2p_inbox_item* next = item->next;
    switch (item->type) {
      case P2P_REQUEST:
        add_posted(ctx, item->session);
        break;
      case P2P_TERMINATE:
        terminate(ctx, item->session_id);
        break;
      case P2P_RESUME_FEEDER:
        resume_feeder(ctx, item->session_id);
        break;
    }
    free(item);
    item = next;
  }
}

/* One of our datagrams. The kinds that once carried the library's own
 * orders (stop, request, terminate, resume feeder, set offset) are dropped
 * from every address: other threads hand work over through the inbox
 * alone, and any local program may send from 127.0.0.1. */
static void dispatch_own(p2p_context* ctx) {
  const unsigned char* data = ctx->received;
  size_t length = ctx->received_length;
  const ENetAddress* from = &ctx->received_from;
  int type = data[3];
  size_t size = p2p_datagram_size(type);
  if (size == 0 || type == P2P_PING) {
    p2p_log_repeated(P2P_LOG_WARNING, "Unknown non-ENet command received!?");
    return;
  }
  if (length < size) return; /* too short for its type */
  if (p2p_is_internal_type(type)) return;
  switch (type) {
    case P2P_HOLE_PUNCH:
      p2p_on_hole_punch(ctx, data, length, from);
      break;
    case P2P_PONG:
      p2p_on_pong(ctx, data, length, from);
      break;
    case P2P_PING_RSP:
      p2p_on_ping_rsp(ctx, data, length, from);
      break;
  }
}

static void dispatch_receive(p2p_context* ctx, ENetEvent* event) {
  ENetPacket* packet = event->packet;
  if (event->channelID != 0) {
    p2p_transfer_on_data(ctx, event->peer, packet->data, packet->dataLength);
  } else if (packet->dataLength >= P2P_HEADER_SIZE) {
    switch (packet->data[3]) {
      case P2P_ENET_CONNECTED:
        p2p_transfer_on_connected(ctx, event->peer, packet->data, packet->dataLength);
        break;
      case P2P_RESOURCE_REQUEST:
        p2p_transfer_on_request(ctx, event->peer, packet->data, packet->dataLength);
        break;
      default:
        p2p_log_repeated(P2P_LOG_WARNING, "Unknown ENet's channel 0 command received!?");
    }
  }
  enet_packet_destroy(packet);
}

static void dispatch_event(p2p_context* ctx, ENetEvent* event) {
  switch ((int)event->type) {
    case ENET_EVENT_TYPE_CONNECT:
      p2p_transfer_on_connect(ctx, event->peer);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      p2p_log(P2P_LOG_STATUS, "ENet: DISCONNECT (0x%x:0x%x)\n", ntohl(event->peer->address.host),
              event->peer->address.port);
      p2p_transfer_on_disconnect(ctx, event->peer, event->data);
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      dispatch_receive(ctx, event);
      break;
    case P2P_EVENT_OWN_DATAGRAM: {
      dispatch_own(ctx);
      p2p_datagram_hook hook = atomic_load(&datagram_hook);
      if (hook != NULL) hook(ctx->received, ctx->received_length, atomic_load(&datagram_hook_user));
      break;
    }
    default:
      break;
  }
}

/* Waits until a datagram arrives, work is put or `timeout_ms` pass. ENet's
 * own wait watches its socket alone, and its enet_socketset_select is
 * select(), which cannot watch a descriptor numbered past FD_SETSIZE (a
 * program with many open files gets there): poll watches both. */
static void wait_for_traffic(p2p_context* ctx, uint32_t timeout_ms) {
  struct pollfd fds[2] = {{.fd = ctx->host->socket, .events = POLLIN},
                          {.fd = p2p_inbox_fd(ctx->inbox), .events = POLLIN}};
  if (poll(fds, 2, (int)timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0)
    p2p_inbox_clear_wakeup(ctx->inbox);
}

static int socket_readable(const p2p_context* ctx) {
  struct pollfd fd = {.fd = ctx->host->socket, .events = POLLIN};
  return poll(&fd, 1, 0) > 0;
}

/* Before a stop, the work handed over before it is done and the datagrams
 * that arrived before it are handled, as when the stop was a datagram
 * queued behind them; a burst that goes on holds it back for a bounded
 * number of service calls only. */
static void finish_before_stop(p2p_context* ctx) {
  take_work(ctx);
  for (int calls = 0; calls < P2P_STOP_DRAIN_CALLS; ++calls) {
    ENetEvent event;
    int result = enet_host_service(ctx->host, &event, 0);
    if (result > 0)
      dispatch_event(ctx, &event);
    else if (result < 0 || !socket_readable(ctx))
      break;
  }
  take_work(ctx);
  p2p_sessions_release_ended(ctx);
}

/* 1 when the loop is to end, which it then has: it no longer counts as
 * running, and it releases the context when its owner let go of it while
 * it ran. Decided under the running lock, against a start that withdraws
 * the request and a free that hands the context over. */
static int ends(p2p_context* ctx) {
  if (!p2p_inbox_stop_requested(ctx->inbox)) return 0;
  finish_before_stop(ctx);
  p2p_log(P2P_LOG_DEBUG, "Stopping...");
  mutex_lock(ctx->running_lock);
  const int stop = p2p_inbox_stop_requested(ctx->inbox);
  int release = 0;
  if (stop) {
    ctx->running = 0;
    release = ctx->release_when_stopped;
    cond_broadcast(&ctx->running_cond);
  }
  mutex_unlock(ctx->running_lock);
  /* Without the hand-over the owner may free the context from here on. */
  if (release) p2p_release(ctx);
  return stop;
}

/* A failed service call: a socket with nothing to read or a call that a
 * signal cut short is no fault (a debug line); anything else, such as a hole
 * punch that came back refused, a warning. Counted either way: a peer can
 * provoke them at will. */
static void log_service_error(int error) {
  if (p2p_is_harmless_socket_error(error))
    p2p_log_repeated(P2P_LOG_DEBUG, "enet_host_service() found nothing to do (%s)",
                     strerror(error));
  else
    p2p_log_repeated(P2P_LOG_WARNING, "enet_host_service() returned error (%s)?!", strerror(error));
}

unsigned p2p_service_loop(void* arg) {
  p2p_context* ctx = arg;
  servicing = ctx;
  while (!ends(ctx)) {
    /* The work handed over first: a datagram about a session that was
     * posted before it arrived finds the session. */
    take_work(ctx);
    /* Timers run after every service call, so steady traffic cannot starve
     * the pings, the punching or the idle check. */
    p2p_timers_run_due(&ctx->timers);
    ENetEvent event;
    uint32_t timeout = p2p_timers_wait_ms(&ctx->timers, P2P_IDLE_WAIT_MS);
    errno = 0;
    int result = enet_host_service(ctx->host, &event, 0);
    if (result < 0) /* Each hole punch to a closed port may come back as such an error. */
      log_service_error(errno);
    else if (result > 0)
      dispatch_event(ctx, &event);
    else if (timeout > 0)
      wait_for_traffic(ctx, timeout);
    p2p_sessions_release_ended(ctx);
  }
  servicing = NULL;
  return 0;
}
