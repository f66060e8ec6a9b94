/* The service loop: services the ENet host until the next timer is due,
 * dispatches its events and the library's own datagrams, and runs the due
 * timers after every service call. */
#include <errno.h>
#include <string.h>

#include "p2p_context.h"
#include "p2p_log.h"
#include "p2p_session.h"
#include "p2p_shim.h"
#include "p2p_transfer.h"

#define P2P_EVENT_OWN_DATAGRAM ((ENetEventType)4)
enum { P2P_IDLE_WAIT_MS = 5000 };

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

static void take_posted(p2p_context* ctx) {
  mutex_lock(ctx->posted_lock);
  p2p_session* session = ctx->posted_first;
  if (session != NULL) {
    ctx->posted_first = session->next;
    if (ctx->posted_first == NULL) ctx->posted_last = NULL;
    session->next = NULL;
  }
  mutex_unlock(ctx->posted_lock);
  if (session == NULL) return;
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
              p2p_id_text(session->id, ctx->id_text));
    } else {
      p2p_log(P2P_LOG_WARNING,
              "Detected already existing (pong) p2p session %s - probably obsoleted user id. "
              "Removing.",
              p2p_id_text(session->id, ctx->id_text));
      p2p_session_end(ctx, existing, P2P_END_DUPLICATE);
    }
  }
  p2p_session_add(ctx, session);
  if (took_over) p2p_transfer_drive_session(ctx, session);
}

static void set_offset(p2p_context* ctx, const unsigned char* data, size_t length) {
  p2p_set_offset notice;
  if (!p2p_parse_set_offset(data, length, &notice)) return;
  p2p_session* session = p2p_session_find(ctx, notice.session_id);
  if (session == NULL) return;
  for (p2p_resource* r = session->resources; r != NULL; r = r->next)
    if (r->id_length == notice.resource_id_length &&
        memcmp(r->id, notice.resource_id, r->id_length) == 0)
      r->next_offset = notice.offset;
}

static void resume_feeder(p2p_context* ctx, const unsigned char* data, size_t length) {
  unsigned char id[P2P_ID_SIZE];
  if (!p2p_parse_session_notice(data, length, id)) return;
  p2p_session* session = p2p_session_find(ctx, id);
  if (session == NULL || session->feeder == NULL) return;
  p2p_log(P2P_LOG_STATUS, "Resuming feeder for p2p session %s", p2p_id_text(id, ctx->id_text));
  p2p_transfer_resume_feeder(ctx, session);
}

static void terminate(p2p_context* ctx, const unsigned char* data, size_t length) {
  unsigned char id[P2P_ID_SIZE];
  if (!p2p_parse_session_notice(data, length, id)) return;
  p2p_session* session = p2p_session_find(ctx, id);
  if (session != NULL) p2p_session_end(ctx, session, P2P_END_TERMINATED);
}

/* One of our datagrams; returns 0 when it told the loop to stop. */
static int dispatch_own(p2p_context* ctx) {
  const unsigned char* data = ctx->received;
  size_t length = ctx->received_length;
  const ENetAddress* from = &ctx->received_from;
  int type = data[3];
  size_t size = p2p_datagram_size(type);
  if (size == 0 || type == P2P_PING) {
    p2p_log_repeated(P2P_LOG_WARNING, "Unknown non-ENet command received!?");
    return 1;
  }
  if (length < size) return 1; /* too short for its type */
  if (p2p_is_internal_type(type) && from->host != htonl(INADDR_LOOPBACK)) return 1;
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
    case P2P_STOP:
      p2p_log(P2P_LOG_DEBUG, "Stopping...");
      return 0;
    case P2P_REQUEST:
      take_posted(ctx);
      break;
    case P2P_TERMINATE:
      terminate(ctx, data, length);
      break;
    case P2P_SET_OFFSET:
      set_offset(ctx, data, length);
      break;
    case P2P_RESUME_FEEDER:
      resume_feeder(ctx, data, length);
      break;
  }
  return 1;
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

unsigned p2p_service_loop(void* arg) {
  p2p_context* ctx = arg;
  servicing = ctx;
  for (int going = 1; going;) {
    ENetEvent event;
    uint32_t timeout = p2p_timers_wait_ms(&ctx->timers, P2P_IDLE_WAIT_MS);
    int result = enet_host_service(ctx->host, &event, timeout);
    if (result < 0) {
      /* Each hole punch to a closed port may come back as such an error. */
      p2p_log_repeated(P2P_LOG_WARNING, "enet_host_service() returned error (%s)?!",
                       strerror(errno));
    } else if (result > 0) {
      switch ((int)event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          p2p_transfer_on_connect(ctx, event.peer);
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          p2p_log(P2P_LOG_STATUS, "ENet: DISCONNECT (0x%x:0x%x)\n", ntohl(event.peer->address.host),
                  event.peer->address.port);
          p2p_transfer_on_disconnect(ctx, event.peer, event.data);
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          dispatch_receive(ctx, &event);
          break;
        case P2P_EVENT_OWN_DATAGRAM:
          going = dispatch_own(ctx);
          break;
        default:
          break;
      }
    }
    /* Timers run after every service call, so steady traffic cannot starve
     * the pings, the punching or the idle check. */
    if (going) p2p_timers_run_due(&ctx->timers);
    p2p_sessions_release_ended(ctx);
  }
  mutex_lock(ctx->running_lock);
  ctx->running = 0;
  cond_broadcast(&ctx->running_cond);
  mutex_unlock(ctx->running_lock);
  return 0;
}
