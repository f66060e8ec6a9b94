#include "p2p_transfer.h"

#include <stdlib.h>
#include <string.h>

#include "p2p_log.h"
#include "p2p_session.h"

enum {
  P2P_BURST = 10,            /* new requests at most per turn of one connection */
  P2P_RESEND_SLACK_MS = 500, /* on top of 1.2 x the round-trip time */
  P2P_OVERTAKEN_LIMIT = 3,   /* later answers after which a block is lost */
  P2P_IDLE_AGE_MS = 3000,    /* a connection this quiet is re-driven */
  P2P_AHEAD_MS = 86400000,   /* a time this far "old" lies just ahead */
};

uint32_t p2p_clock_age(uint32_t now, uint32_t then) {
  uint32_t age = now - then;
  return age >= P2P_AHEAD_MS ? then - now : age;
}

/* The transport clock, never 0 (0 marks "no request sent"). */
static uint32_t transport_now(void) {
  uint32_t now = enet_time_get();
  return now != 0 ? now : 1;
}

static int lists_peer(const p2p_resource* r, const unsigned char id[P2P_ID_SIZE]) {
  for (unsigned i = 0; i < r->peer_count; ++i)
    if (memcmp(r->peers[i], id, P2P_ID_SIZE) == 0) return 1;
  return 0;
}

/* The first resource of the session that the device `id` may serve. */
static p2p_resource* served_by(p2p_session* s, const unsigned char id[P2P_ID_SIZE]) {
  for (p2p_resource* r = s->resources; r != NULL; r = r->next)
    if (lists_peer(r, id)) return r;
  return NULL;
}

/* The session's primary connection with device `id`. */
static ENetPeer* primary_peer_of(p2p_session* s, const unsigned char id[P2P_ID_SIZE]) {
  for (unsigned i = 0; i < s->connection_count; ++i) {
    ENetPeer* primary = s->connections[i].primary;
    p2p_connection* pc = primary != NULL ? primary->data : NULL;
    if (pc != NULL && memcmp(pc->remote_id, id, P2P_ID_SIZE) == 0) return primary;
  }
  return NULL;
}

/* The connection record of the session's primary for device `id`. */
static p2p_connection* primary_of(p2p_session* s, const unsigned char id[P2P_ID_SIZE]) {
  ENetPeer* primary = primary_peer_of(s, id);
  return primary != NULL ? primary->data : NULL;
}

static void unlink_resource(p2p_session* s, p2p_resource* r) {
  for (p2p_resource** at = &s->resources; *at != NULL; at = &(*at)->next)
    if (*at == r) {
      *at = r->next;
      return;
    }
}

/* Reports the resource's end to its saver and releases it. */
static void finish(p2p_session* s, p2p_resource* r, const unsigned char* peer_id,
                   unsigned char result) {
  unlink_resource(s, r);
  char text[P2P_ID_ESCAPED_SIZE];
  if (r->saver_finished != NULL)
    r->saver_finished(r->id, r->id_length, p2p_id_escaped(peer_id, text), result, r->user_data);
  p2p_resource_free(r);
}

static const char* resource_text(const p2p_resource* r, char text[P2P_RESOURCE_ID_MAX + 1]) {
  memcpy(text, r->id, r->id_length);
  text[r->id_length] = 0;
  return text;
}

/* A block is asked again once unanswered for 1.2 round trips plus slack,
 * or sooner once three requests sent after it to the same peer have been
 * answered: requests and answers travel in order unless the path reorders
 * them, so its request or its answer was lost. Without the second rule a
 * lost datagram holds a place of the window for half a second or more (the
 * round-trip time ENet reports starts at 500 ms and only falls with
 * reliable traffic), and 1% of loss stalls a fast link most of the time. */
static int is_due(const p2p_block_request* b, uint32_t now) {
  return b->overtaken >= P2P_OVERTAKEN_LIMIT || p2p_clock_age(now, b->sent_ms) >= b->wait_ms;
}

/* Asks `peer` for block `b` and does the bookkeeping. */
static void ask(p2p_context* ctx, ENetPeer* peer, p2p_resource* r, p2p_block_request* b,
                uint32_t now) {
  p2p_connection* c = peer->data;
  unsigned char packet[P2P_RESOURCE_REQUEST_HEAD + P2P_RESOURCE_ID_MAX];
  p2p_resource_request request;
  request.offset = b->offset;
  request.length = b->length;
  memcpy(request.resource_id, r->id, r->id_length);
  request.resource_id_length = r->id_length;
  size_t length = p2p_build_resource_request(packet, &request);
  ENetPacket* p = enet_packet_create(packet, length, ENET_PACKET_FLAG_UNSEQUENCED);
  if (p != NULL && enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
  /* Each request leaves in a datagram of its own: ENet would bundle the
   * requests of one turn of the loop, and one lost datagram would then
   * lose a whole window that no later answer can show missing. */
  enet_host_flush(peer->host);
  b->resent = b->sent_ms != 0;
  b->sent_ms = now;
  /* The round trip the blocks themselves measure, and how much it varies:
   * ENet's own starts at 500 ms and learns only from its reliable traffic,
   * which a transfer of unsequenced blocks hardly has. */
  uint32_t wait = p2p_window_resend_after(&c->window);
  b->wait_ms = wait != 0 ? wait : peer->roundTripTime * 12 / 10 + P2P_RESEND_SLACK_MS;
  b->asked = ++r->asked;
  b->overtaken = 0;
  memcpy(b->peer_id, c->remote_id, P2P_ID_SIZE);
  c->last_request_ms = now;
  c->outstanding++;
  char rid[P2P_RESOURCE_ID_MAX + 1];
  p2p_log(P2P_LOG_TRANSFER,
          "%s(%s)[RESOURCE_PACKET_REQUEST]p2p session: %s, resource id: %s, off: %u, len: %u",
          "--->", p2p_id_escaped(c->remote_id, ctx->id_text),
          p2p_id_escaped(c->session->id, ctx->id_text2), resource_text(r, rid), b->offset,
          b->length);
}

/* Sends the re-sends that are due and new block requests through the
 * connection of `peer`, keeping about a window of requests outstanding. */
static void request_blocks(p2p_context* ctx, ENetPeer* peer) {
  p2p_connection* c = peer->data;
  if (c == NULL) return;
  p2p_session* s = c->session;
  p2p_resource* r = served_by(s, c->remote_id);
  if (r == NULL) return;
  uint32_t now = transport_now();

  /* The connected primaries that may serve the resource, in its order. */
  ENetPeer* serving[P2P_MAX_PEERS];
  unsigned n = 0;
  for (unsigned i = 0; i < r->peer_count; ++i)
    for (unsigned k = 0; k < s->connection_count; ++k) {
      ENetPeer* primary = s->connections[k].primary;
      p2p_connection* pc = primary != NULL ? primary->data : NULL;
      if (pc != NULL && memcmp(pc->remote_id, r->peers[i], P2P_ID_SIZE) == 0) {
        serving[n++] = primary;
        break;
      }
    }

  unsigned through_c = 0, turn = 0;
  if (n > 0) {
    for (p2p_block_request* b = r->outstanding; b != NULL; b = b->next) {
      if (!is_due(b, now)) continue;
      ENetPeer* chosen = NULL;
      for (unsigned i = 0; i < n; ++i) {
        p2p_connection* pc = serving[i]->data;
        if (memcmp(pc->remote_id, b->peer_id, P2P_ID_SIZE) != 0) continue;
        if (pc->outstanding > 0) pc->outstanding--;
        p2p_window_on_loss(&pc->window, now);
      }
      for (unsigned i = 0; i < n && chosen == NULL; ++i) {
        p2p_connection* pc = serving[i]->data;
        if (p2p_window_room(&pc->window, pc->outstanding) > 0) chosen = serving[i];
      }
      if (chosen == NULL) chosen = serving[turn++ % n];
      ask(ctx, chosen, r, b, now);
      if (chosen == peer) through_c++;
    }
  }

  uint32_t wanted = p2p_window_room(&c->window, c->outstanding);
  if (wanted > P2P_BURST) wanted = P2P_BURST;
  p2p_block_request** tail = &r->outstanding;
  while (*tail != NULL) tail = &(*tail)->next;
  while (r->next_length != 0 && through_c < wanted) {
    if (r->next_offset > UINT32_MAX - r->next_length) {
      /* Offsets are 32-bit: nothing past 4 GiB can be asked for. */
      char rid[P2P_RESOURCE_ID_MAX + 1];
      p2p_log(P2P_LOG_WARNING, "Resource %s reaches past the 32-bit offsets; not asking further",
              resource_text(r, rid));
      r->next_length = 0;
      break;
    }
    p2p_block_request* b = calloc(1, sizeof *b);
    if (b == NULL) break;
    if (r->next_offset == 0) r->start_ms = now;
    b->offset = r->next_offset;
    b->length = r->next_length;
    r->next_length = P2P_BLOCK_SIZE;
    r->next_offset += P2P_BLOCK_SIZE;
    *tail = b;
    tail = &b->next;
    ask(ctx, peer, r, b, now);
    through_c++;
  }
}

/* 1 when a block of the connection's resource is due for a re-send. */
static int has_due_block(p2p_session* s, const p2p_connection* c, uint32_t now) {
  p2p_resource* r = served_by(s, c->remote_id);
  for (const p2p_block_request* b = r != NULL ? r->outstanding : NULL; b != NULL; b = b->next)
    if (is_due(b, now)) return 1;
  return 0;
}

/* 1 when the connection's last block request is 3 s old. */
static int is_quiet(p2p_session* s, const p2p_connection* c, uint32_t now) {
  (void)s;
  return c->last_request_ms != 0 && p2p_clock_age(now, c->last_request_ms) >= P2P_IDLE_AGE_MS;
}

/* Runs block requests on every primary connection that `wants` it. */
static void drive_primaries(p2p_context* ctx,
                            int (*wants)(p2p_session*, const p2p_connection*, uint32_t)) {
  uint32_t now = transport_now();
  for (p2p_session* s = ctx->sessions; s != NULL; s = s->next)
    for (unsigned i = 0; i < s->connection_count; ++i) {
      ENetPeer* primary = s->connections[i].primary;
      p2p_connection* c = primary != NULL ? primary->data : NULL;
      if (c != NULL && wants(s, c, now)) request_blocks(ctx, primary);
    }
}

void p2p_transfer_drive_session(p2p_context* ctx, struct p2p_session* session) {
  for (unsigned i = 0; i < session->connection_count && !session->ended; ++i)
    if (session->connections[i].primary != NULL)
      request_blocks(ctx, session->connections[i].primary);
}

void p2p_transfer_resend_check(p2p_context* ctx) { drive_primaries(ctx, has_due_block); }

void p2p_transfer_idle_check(p2p_context* ctx) { drive_primaries(ctx, is_quiet); }

/* Keeps the session's pending list free of the peer. */
static void leave_pending(p2p_session* s, ENetPeer* peer) {
  for (unsigned i = 0; i < s->pending_count; ++i) {
    if (s->pending[i] == peer) {
      memmove(&s->pending[i], &s->pending[i + 1], (s->pending_count - i - 1) * sizeof peer);
      s->pending_count--;
      return;
    }
  }
}

static void drop_peer(ENetPeer* peer, uint32_t reason) {
  /* The connection record goes with the peer's release: only here, at
   * disconnect processing and at the session's end, each of which clears
   * the peer's data first. */
  free(peer->data);
  peer->data = NULL;
  enet_peer_disconnect(peer, reason);
}

/* Registers a connected peer in its session; 1 when the registration is
 * new (a pair of its own), 0 when it became a standby or was dropped. */
static int register_connection(p2p_context* ctx, ENetPeer* peer) {
  p2p_connection* c = peer->data;
  p2p_session* s = c->session;
  char session[P2P_ID_ESCAPED_SIZE];
  p2p_log(P2P_LOG_STATUS,
          "Registering connection:\n\tp2p session %s\n\thole-punch session %s (peer 0x%x:0x%x)",
          p2p_id_escaped(s->id, session), p2p_id_escaped(c->remote_id, ctx->id_text),
          ntohl(peer->address.host), peer->address.port);
  for (unsigned i = 0; i < s->connection_count; ++i) {
    p2p_connection* other = s->connections[i].primary->data;
    if (memcmp(other->remote_id, c->remote_id, P2P_ID_SIZE) != 0) continue;
    if (s->connections[i].standby != NULL) {
      drop_peer(peer, P2P_END_DONE); /* a third connection to one device */
      return 0;
    }
    p2p_log(P2P_LOG_STATUS, "We already have connection with 0x%x:0x%x", ntohl(peer->address.host),
            peer->address.port);
    s->connections[i].standby = peer;
    return 0;
  }
  if (s->connection_count >= P2P_MAX_PEERS) {
    drop_peer(peer, P2P_END_DONE);
    return 0;
  }
  s->connections[s->connection_count].primary = peer;
  s->connections[s->connection_count].standby = NULL;
  s->connection_count++;
  p2p_session_progress(s);
  if (s->pong_budget != NULL && s->from_pong) {
    /* Its device is real and here: the PONG gives its place back. */
    p2p_pong_budget_give_back(s->pong_budget, c->remote_id, p2p_now_ms());
    s->pong_budget = NULL;
  }
  return 1;
}

void p2p_transfer_on_connect(p2p_context* ctx, ENetPeer* peer) {
  p2p_connection* c = peer->data;
  if (c == NULL) return; /* opened by the other device: it announces itself */
  leave_pending(c->session, peer);
  p2p_session_connection_settled(c->session, c->remote_id, peer, 1);
  int fresh = register_connection(ctx, peer);
  if (peer->data == NULL) return;
  unsigned char announce[P2P_HOLE_PUNCH_SIZE];
  p2p_id_pair pair;
  memcpy(pair.session_id, c->session->id, P2P_ID_SIZE);
  memcpy(pair.sender_id, ctx->own_id, P2P_ID_SIZE);
  p2p_build_id_pair(announce, P2P_ENET_CONNECTED, &pair);
  ENetPacket* packet = enet_packet_create(announce, sizeof announce, ENET_PACKET_FLAG_RELIABLE);
  if (packet != NULL && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
  p2p_log(P2P_LOG_STATUS, "ENet: CONNECT");
  if (fresh) request_blocks(ctx, peer);
}

void p2p_transfer_on_connected(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                               size_t length) {
  p2p_id_pair pair;
  if (!p2p_parse_id_pair(data, length, &pair)) return;
  char session[P2P_ID_ESCAPED_SIZE];
  p2p_log_repeated(P2P_LOG_DEBUG, "%s(%s)[ENET_CONNECTED]p2p session %s", "<---",
                   p2p_id_escaped(pair.sender_id, ctx->id_text),
                   p2p_id_escaped(pair.session_id, session));
  if (peer->data != NULL) return; /* already announced */
  p2p_session* s = p2p_session_find(ctx, pair.session_id);
  if (s == NULL) {
    enet_peer_disconnect(peer, P2P_END_INVALID_SESSION);
    return;
  }
  p2p_connection* c = calloc(1, sizeof *c);
  if (c == NULL) return;
  c->session = s;
  memcpy(c->remote_id, pair.sender_id, P2P_ID_SIZE);
  p2p_window_init(&c->window);
  peer->data = c;
  p2p_punch_target* target = p2p_session_find_target(s, pair.sender_id);
  if (target != NULL) p2p_target_retire(s, target);
  if (register_connection(ctx, peer)) request_blocks(ctx, peer);
}

void p2p_transfer_on_disconnect(p2p_context* ctx, ENetPeer* peer, uint32_t data) {
  p2p_connection* c = peer->data;
  if (c == NULL) return;
  peer->data = NULL;
  p2p_session* s = c->session;
  /* A code outside the table is logged as unknown and reported as a failed
   * connection, so that no reader of the result indexes past its texts. */
  uint32_t reason = data != 0 ? data : P2P_END_ENET_FAILED;
  p2p_log(P2P_LOG_STATUS, "Processing disconnect for session id: %s, reason: %s",
          p2p_id_escaped(s->id, ctx->id_text), p2p_end_reason_text(reason));
  if (reason > P2P_END_FEED_FAILED) reason = P2P_END_ENET_FAILED;
  /* The serving device's word on the resource holds for every connection to
   * it: another connection to the same device, ended later as a session it
   * no longer knows, neither takes over nor changes the result. A standby
   * that goes while its primary runs ends nothing. */
  int verdict = reason == P2P_END_FEED_FAILED || reason == P2P_END_NOT_FOUND;
  int standby_lost = 0;
  ENetPeer* took_over = NULL;
  for (unsigned i = 0; i < s->connection_count; ++i) {
    p2p_connection_pair* pair = &s->connections[i];
    if (pair->standby == peer) {
      pair->standby = NULL;
      standby_lost = pair->primary != NULL;
    } else if (pair->primary == peer) {
      pair->primary = pair->standby;
      pair->standby = NULL;
      if (!verdict) took_over = pair->primary;
    } else {
      continue;
    }
    if (pair->primary == NULL) {
      memmove(pair, pair + 1, (s->connection_count - i - 1) * sizeof *pair);
      s->connection_count--;
    }
    break;
  }
  leave_pending(s, peer);
  p2p_session_connection_settled(s, c->remote_id, peer, 0);
  int nothing_left = s->targets == NULL && s->connection_count == 0 && s->pending_count == 0;
  if (took_over != NULL) {
    p2p_log(P2P_LOG_STATUS, "Standby connection 0x%x:0x%x takes over",
            ntohl(took_over->address.host), took_over->address.port);
    request_blocks(ctx, took_over);
  } else if (!standby_lost || verdict || nothing_left) {
    p2p_resource* r = served_by(s, c->remote_id);
    if (r != NULL && (nothing_left || r->peer_count == 1))
      finish(s, r, c->remote_id, (unsigned char)reason);
  }
  free(c);
  if (reason == P2P_END_DONE || reason == P2P_END_TERMINATED) s->over = 1;
  if (nothing_left) p2p_session_end(ctx, s, P2P_END_DONE);
}

/* Keeps a request that came while the feeder waited (once per block and
 * requester; the oldest go when the list is full). */
static void hold_request(p2p_feeder_state* f, const p2p_resource_request* request,
                         const unsigned char peer_id[P2P_ID_SIZE]) {
  for (unsigned i = 0; i < f->held_count; ++i) {
    const p2p_held_request* h = &f->held[i];
    if (h->offset == request->offset && h->resource_id_length == request->resource_id_length &&
        memcmp(h->resource_id, request->resource_id, h->resource_id_length) == 0 &&
        memcmp(h->peer_id, peer_id, P2P_ID_SIZE) == 0)
      return;
  }
  if (f->held_count == P2P_HELD_REQUESTS) {
    memmove(&f->held[0], &f->held[1], (P2P_HELD_REQUESTS - 1) * sizeof f->held[0]);
    f->held_count--;
  }
  p2p_held_request* h = &f->held[f->held_count++];
  h->offset = request->offset;
  h->length = request->length;
  memcpy(h->resource_id, request->resource_id, request->resource_id_length);
  h->resource_id_length = request->resource_id_length;
  memcpy(h->peer_id, peer_id, P2P_ID_SIZE);
}

/* Answers one block request of a bounded length through `peer`. */
static void serve(p2p_context* ctx, ENetPeer* peer, p2p_session* s,
                  const p2p_resource_request* request) {
  p2p_connection* c = peer->data;
  if (s->feeder == NULL) {
    s->feeder = calloc(1, sizeof *s->feeder);
    if (s->feeder == NULL) return;
    memcpy(s->feeder->resource_id, request->resource_id, request->resource_id_length);
    s->feeder->resource_id_length = request->resource_id_length;
    memcpy(s->feeder->requester_id, c->remote_id, P2P_ID_SIZE);
  }
  if (s->feeder->waiting) {
    hold_request(s->feeder, request, c->remote_id);
    return;
  }
  unsigned char buffer[P2P_BLOCK_SIZE];
  uint32_t count = 0;
  char requester[P2P_ID_SIZE + 1];
  unsigned char result =
      ctx->feeder == NULL ? 0
                          : ctx->feeder(request->resource_id, request->resource_id_length, s->id,
                                        p2p_id_text(c->remote_id, requester), buffer,
                                        request->offset, request->length, &count, &s->feeder->slot);
  if (s->ended) return;
  switch (result) {
    case 1: {
      p2p_data block = {.offset = request->offset,
                        .length = count > request->length ? request->length : count,
                        .data = buffer};
      unsigned char packet[P2P_DATA_HEAD + P2P_BLOCK_SIZE];
      size_t size = p2p_build_data(packet, &block);
      ENetPacket* p = enet_packet_create(packet, size, ENET_PACKET_FLAG_UNSEQUENCED);
      if (p != NULL && enet_peer_send(peer, 1, p) != 0) enet_packet_destroy(p);
      p2p_log(P2P_LOG_TRANSFER, "%s(%s)[DATA] p2p session: %s, off = %u, len = %u", "--->",
              p2p_id_escaped(c->remote_id, ctx->id_text), p2p_id_escaped(s->id, ctx->id_text2),
              block.offset, block.length);
      break;
    }
    case 2:
      s->feeder->waiting = 1;
      hold_request(s->feeder, request, c->remote_id);
      break;
    case 3:
      p2p_session_end(ctx, s, P2P_END_FEED_FAILED);
      break;
    default:
      if (result != 0)
        p2p_log(P2P_LOG_WARNING, "Invalid feeder return code %d, destroying p2p session", result);
      p2p_session_end(ctx, s, P2P_END_NOT_FOUND);
      break;
  }
}

void p2p_transfer_on_request(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                             size_t length) {
  p2p_connection* c = peer->data;
  p2p_resource_request request;
  if (c == NULL) return;
  if (!p2p_parse_resource_request(data, length, &request)) {
    p2p_log_repeated(P2P_LOG_WARNING, "Ignoring a malformed block request (%zu bytes)", length);
    return;
  }
  p2p_session* s = c->session;
  /* The requester is still there, even while the feeder waits. */
  p2p_session_progress(s);
  char rid[P2P_RESOURCE_ID_MAX + 1];
  memcpy(rid, request.resource_id, request.resource_id_length);
  rid[request.resource_id_length] = 0;
  p2p_log(P2P_LOG_TRANSFER,
          "%s(%s)[RESOURCE_PACKET_REQUEST]p2p session: %s, resource id: %s, off: %u, len: %u",
          "<---", p2p_id_escaped(c->remote_id, ctx->id_text), p2p_id_escaped(s->id, ctx->id_text2),
          rid, request.offset, request.length);
  /* Never more than the buffer holds, never past the 32-bit offsets. */
  if (request.length > P2P_BLOCK_SIZE) request.length = P2P_BLOCK_SIZE;
  if ((uint64_t)request.offset + request.length > UINT32_MAX) {
    p2p_log_repeated(P2P_LOG_WARNING, "Ignoring a block request past the 32-bit offsets (off: %u)",
                     request.offset);
    return;
  }
  serve(ctx, peer, s, &request);
}

void p2p_transfer_resume_feeder(p2p_context* ctx, p2p_session* s) {
  p2p_feeder_state* f = s->feeder;
  if (f == NULL) return;
  f->waiting = 0;
  /* Answered now rather than when the requester's time-out re-sends
   * them; a feeder that waits again holds the rest again. */
  p2p_held_request held[P2P_HELD_REQUESTS];
  unsigned count = f->held_count;
  memcpy(held, f->held, count * sizeof held[0]);
  f->held_count = 0;
  for (unsigned i = 0; i < count && !s->ended; ++i) {
    ENetPeer* peer = primary_peer_of(s, held[i].peer_id);
    if (peer == NULL) continue; /* gone meanwhile */
    p2p_resource_request request = {.offset = held[i].offset, .length = held[i].length};
    memcpy(request.resource_id, held[i].resource_id, held[i].resource_id_length);
    request.resource_id_length = held[i].resource_id_length;
    serve(ctx, peer, s, &request);
  }
}

void p2p_transfer_on_data(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                          size_t length) {
  p2p_connection* c = peer->data;
  p2p_data block;
  if (c == NULL) return;
  if (!p2p_parse_data(data, length, &block)) {
    p2p_log_repeated(P2P_LOG_WARNING, "Ignoring a malformed DATA packet (%zu bytes)", length);
    return;
  }
  p2p_session* s = c->session;
  p2p_log(P2P_LOG_TRANSFER, "%s(%s)[DATA] p2p session: %s, off = %u, len = %u", "<---",
          p2p_id_escaped(c->remote_id, ctx->id_text), p2p_id_escaped(s->id, ctx->id_text2),
          block.offset, block.length);
  p2p_resource* r = served_by(s, c->remote_id);
  if (r == NULL) return;
  p2p_block_request** at = &r->outstanding;
  while (*at != NULL && (*at)->offset != block.offset) at = &(*at)->next;
  p2p_block_request* b = *at;
  if (b == NULL) return;                /* answered already, or never asked */
  if (block.length > b->length) return; /* more than was asked: not ours to save */
  p2p_session_progress(s);
  if (block.length != b->length) r->next_length = 0;
  if (memcmp(b->peer_id, c->remote_id, P2P_ID_SIZE) == 0) {
    if (c->outstanding > 0) c->outstanding--;
    uint32_t now = transport_now();
    p2p_window_on_answer(&c->window, b->resent ? UINT32_MAX : p2p_clock_age(now, b->sent_ms), now);
  } else {
    /* Asked again of another peer, and answered by an earlier one: the
     * other peer no longer has it in flight, or its window would shrink
     * by one for good. */
    p2p_connection* asked = primary_of(s, b->peer_id);
    if (asked != NULL && asked->outstanding > 0) asked->outstanding--;
  }
  /* Requests to the same peer sent before this one and still unanswered
   * have been overtaken by it. */
  for (p2p_block_request* o = r->outstanding; o != NULL; o = o->next)
    if (o != b && (int32_t)(b->asked - o->asked) > 0 &&
        memcmp(o->peer_id, b->peer_id, P2P_ID_SIZE) == 0)
      o->overtaken++;
  *at = b->next;
  free(b);
  if (block.length > 0 && r->saver != NULL) {
    char sender[P2P_ID_SIZE + 1];
    r->saver(r->id, r->id_length, p2p_id_text(c->remote_id, sender), block.data, block.offset,
             block.length, r->user_data);
  }
  if (s->ended || peer->data != c) return;
  if (r->next_length != 0 || r->outstanding != NULL) {
    request_blocks(ctx, peer);
    return;
  }
  r->end_ms = transport_now();
  char rid[P2P_RESOURCE_ID_MAX + 1];
  p2p_log(P2P_LOG_WARNING, "\n\t<<< TRANSFER (%s) took %u ms. >>>\n", resource_text(r, rid),
          r->end_ms - r->start_ms);
  finish(s, r, c->remote_id, 0);
  if (!s->ended && s->resources == NULL) {
    s->over = 1;
    p2p_session_end(ctx, s, P2P_END_DONE);
  }
}
