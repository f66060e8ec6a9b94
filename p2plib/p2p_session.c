/*
 * Builds peer-to-peer sessions from request records, punches holes towards their targets and opens
 * ENet connections to the devices that answer. A built session does nothing until it is added,
 * which starts one timer per target; each timer sends punch rounds until the target connects or is
 * given up. Ending a session reports its resources and feeder, disconnects its peers and moves it
 * to a list of ended sessions, whose memory is freed in a separate step. The session lists, timers
 * and remembered ids live in the shared context.
 */
#include "p2p_session.h"

#include <stdlib.h>
#include <string.h>

#include "p2p_datagrams.h"
#include "p2p_log.h"

/* Indexed by the reason number, so the order matters; a number past the end reads as unknown. */
static const char* const reason_texts[] = {
    "none",
    "failed enet connection",
    "failed hole-punch",
    "done",
    "invalid p2p session",
    "resource not found",
    "terminated by user",
    "duplicate p2p session detected",
    "the resource could not be made",
};

const char* p2p_end_reason_text(uint32_t reason) {
  return reason < sizeof reason_texts / sizeof reason_texts[0] ? reason_texts[reason]
                                                               : "unknown reason";
}

/* A first slot with exactly these five bytes as its id means that the record asks for no resource.
   The length is compared first, so a longer id that merely begins this way is an ordinary one. */
static int is_empty_id(const p2p_resource_slot* slot) {
  return slot->id_length == 5 && memcmp(slot->id, "empty", 5) == 0;
}

static p2p_resource* make_resource(const p2p_request_record* record,
                                   const p2p_resource_slot* slot) {
  p2p_resource* r = calloc(1, sizeof *r);
  if (r == NULL) return NULL;
  memcpy(r->id, slot->id, slot->id_length);
  r->id_length = slot->id_length;
  r->saver_finished = record->saver_finished;
  r->saver = record->saver;
  r->user_data = slot->user_data;
  r->next_offset = slot->start_offset;
  r->next_length = P2P_BLOCK_SIZE;
  return r;
}

/* Returns NULL only when the session itself cannot be allocated. If memory runs out later, the
   session keeps the resources and targets made so far. Nothing is linked into the context or sent
   yet. */
p2p_session* p2p_session_build(p2p_context* ctx, const p2p_request_record* record, int from_pong) {
  p2p_session* s = calloc(1, sizeof *s);
  if (s == NULL) return NULL;
  s->ctx = ctx;
  s->from_pong = from_pong;
  memcpy(s->id, record->session_id, P2P_ID_SIZE);
  /* The record's counts are capped before they drive the loops below. */
  uint32_t resources =
      record->resource_count > P2P_MAX_RESOURCES ? P2P_MAX_RESOURCES : record->resource_count;
  uint32_t peers = record->peer_count > P2P_MAX_PEERS ? P2P_MAX_PEERS : record->peer_count;

  /* A session opened by a PONG fetches nothing, so it gets no resources whatever the record holds. */
  if (!from_pong && resources > 0 && !is_empty_id(&record->resources[0])) {
    p2p_resource** tail = &s->resources;
    for (uint32_t i = 0; i < resources; ++i) {
      p2p_resource* r = make_resource(record, &record->resources[i]);
      if (r == NULL) break;
      if (resources == 1) {
        /* One resource: every peer may serve it. */
        for (uint32_t p = 0; p < peers; ++p)
          memcpy(r->peers[r->peer_count++], record->peers[p].hole_punch_id, P2P_ID_SIZE);
      } else if (i < peers) {
        /* Several: resource i comes from peer i. */
        memcpy(r->peers[r->peer_count++], record->peers[i].hole_punch_id, P2P_ID_SIZE);
      }
      *tail = r;
      tail = &r->next;
    }
  }

  /* Appending through a tail pointer keeps the targets in the record's order. */
  p2p_punch_target** tail = &s->targets;
  for (uint32_t p = 0; p < peers; ++p) {
    const p2p_peer_slot* slot = &record->peers[p];
    p2p_punch_target* t = calloc(1, sizeof *t);
    if (t == NULL) break;
    t->session = s;
    memcpy(t->id, slot->hole_punch_id, P2P_ID_SIZE);
    t->public_ip = slot->public_ip;
    /* The record holds ports in network byte order, while ENet addresses take them in host order.
       The IP addresses are copied as they are, since ENet keeps hosts in network order. */
    t->public_port = ntohs(slot->public_port);
    t->private_port = ntohs(slot->private_port);
    memcpy(t->local_ips, slot->local_ips, sizeof t->local_ips);
    *tail = t;
    tail = &t->next;
  }

  long resource_count = 0;
  for (p2p_resource* r = s->resources; r != NULL; r = r->next) ++resource_count;
  char text[P2P_ID_ESCAPED_SIZE];
  p2p_log(P2P_LOG_STATUS,
          "Created new p2p session (id: %s): pong: %d, resources: %ld, peers to be contacted: %ld",
          p2p_id_escaped(s->id, text), from_pong ? 1 : 0, resource_count, (long)peers);
  int n = 0;
  for (p2p_punch_target* t = s->targets; t != NULL; t = t->next)
    p2p_log(P2P_LOG_STATUS, "\tpeer %d. hole-punch identifier: %s", ++n,
            p2p_id_escaped(t->id, text));
  return s;
}

/* Finds live sessions only: ending a session takes it off this list. */
p2p_session* p2p_session_find(p2p_context* ctx, const unsigned char id[P2P_ID_SIZE]) {
  for (p2p_session* s = ctx->sessions; s != NULL; s = s->next)
    if (memcmp(s->id, id, P2P_ID_SIZE) == 0) return s;
  return NULL;
}

/* The remembered ids form a ring, but a match anywhere in it counts, so the scan need not start at
   the oldest. */
int p2p_session_ended_lately(const p2p_context* ctx, const unsigned char id[P2P_ID_SIZE]) {
  for (unsigned i = 0; i < ctx->ended_count; ++i)
    if (memcmp(ctx->ended_ids[i], id, P2P_ID_SIZE) == 0) return 1;
  return 0;
}

p2p_punch_target* p2p_session_find_target(p2p_session* session,
                                          const unsigned char id[P2P_ID_SIZE]) {
  for (p2p_punch_target* t = session->targets; t != NULL; t = t->next)
    if (memcmp(t->id, id, P2P_ID_SIZE) == 0) return t;
  return NULL;
}

static void send_punch(p2p_context* ctx, p2p_punch_target* t, const unsigned char* datagram,
                       uint32_t ip, uint16_t port) {
  ENetAddress to = {.host = ip, .port = port};
  p2p_send_raw(ctx, &to, datagram, P2P_HOLE_PUNCH_SIZE);
  char ip_text[16], peer[P2P_ID_ESCAPED_SIZE], session[P2P_ID_ESCAPED_SIZE],
      own[P2P_ID_ESCAPED_SIZE];
  p2p_log(P2P_LOG_DEBUG, "%s%s:%d(%s)[HOLE PUNCH]p2p session %s, hole-punch session %s", "--->",
          p2p_ip_text(ip, ip_text), port, p2p_id_escaped(t->id, peer),
          p2p_id_escaped(t->session->id, session), p2p_id_escaped(ctx->own_id, own));
}

static int lists_peer(const p2p_resource* r, const unsigned char id[P2P_ID_SIZE]) {
  for (unsigned i = 0; i < r->peer_count; ++i)
    if (memcmp(r->peers[i], id, P2P_ID_SIZE) == 0) return 1;
  return 0;
}

/* Resources are left out on purpose: without a target, a connection or a pending one, no device
   remains to deliver them. */
static int has_nothing_left(const p2p_session* s) {
  return s->targets == NULL && s->connection_count == 0 && s->pending_count == 0;
}

/* Only takes the target off the list; the caller deals with its timer and memory. */
static void unlink_target(p2p_session* s, p2p_punch_target* target) {
  for (p2p_punch_target** at = &s->targets; *at != NULL; at = &(*at)->next) {
    if (*at == target) {
      *at = target->next;
      return;
    }
  }
}

/* Unlinks the resource before the callback runs, so the session's list no longer shows it, and
   frees it afterwards because the callback is handed the id stored inside it. */
static void finish_resource(p2p_session* s, p2p_resource* r, const unsigned char* peer_id,
                            uint32_t reason) {
  for (p2p_resource** at = &s->resources; *at != NULL; at = &(*at)->next) {
    if (*at == r) {
      *at = r->next;
      break;
    }
  }
  char text[P2P_ID_ESCAPED_SIZE];
  if (r->saver_finished != NULL)
    r->saver_finished(r->id, r->id_length, p2p_id_escaped(peer_id, text), (unsigned char)reason,
                      r->user_data);
  p2p_resource_free(r);
}

/* Frees the block requests still outstanding along with the resource, which must already be off
   its session's list. */
void p2p_resource_free(p2p_resource* r) {
  while (r->outstanding != NULL) {
    p2p_block_request* b = r->outstanding;
    r->outstanding = b->next;
    free(b);
  }
  free(r);
}

/* Gives a target up after its last round: a failed connection when one
 * was tried (by us, or by its device to us), else a failed hole punch. */
static void give_up(p2p_punch_target* t) {
  p2p_session* s = t->session;
  p2p_context* ctx = s->ctx;
  /* Copied because the target is freed before the resources are searched for its id. */
  unsigned char id[P2P_ID_SIZE];
  memcpy(id, t->id, P2P_ID_SIZE);
  uint32_t reason = t->connect_failed || t->awaiting_announcement || t->connection_failed
                        ? P2P_END_ENET_FAILED
                        : P2P_END_PUNCH_FAILED;
  char peer[P2P_ID_ESCAPED_SIZE], session[P2P_ID_ESCAPED_SIZE];
  p2p_log(P2P_LOG_STATUS, "Giving up hole-punch target %s of p2p session %s: %s",
          p2p_id_escaped(id, peer), p2p_id_escaped(s->id, session), p2p_end_reason_text(reason));
  t->timer = NULL; /* the loop releases the running timer */
  unlink_target(s, t);
  free(t);
  /* Taken after the unlink, so this target no longer counts as something left. */
  int empty = has_nothing_left(s);
  /* Only the first resource that lists the device is considered. If it lists A and B and A is
     given up while B is still a target, it stays for B; it is finished when A was its only peer or
     the session has nothing left. The break also keeps the loop from reading a freed resource. */
  for (p2p_resource* r = s->resources; r != NULL; r = r->next) {
    if (!lists_peer(r, id)) continue;
    if (empty || r->peer_count == 1) finish_resource(s, r, id, reason);
    break;
  }
  if (empty) p2p_session_end(ctx, s, reason);
}

/* Opens the ENet connection to a target that punched us from `from`; 1 when
 * it is under way, 0 when the target is to try again. */
static int try_connect(p2p_context* ctx, p2p_session* session, p2p_punch_target* target,
                       const ENetAddress* from) {
  /* A device punches many times; the punches after the first must not open further connections. */
  if (target->connecting != NULL) return 1;
  target->punched_from = *from;
  /* Keeps the pending array within its bound. The failure flag stays as it was, so a later punch
     from the device can bring the next try. */
  if (session->pending_count >= P2P_MAX_PEERS) return 0;
  ENetPeer* peer = enet_host_connect(ctx->host, from, 2, 0);
  if (peer == NULL) {
    p2p_log(P2P_LOG_WARNING, "No available peers for initiating an ENet connection to 0x%x:0x%x",
            ntohl(from->host), from->port);
    /* Makes the next punch round try again with the address stored above. */
    target->connect_failed = 1;
    return 0;
  }
  p2p_connection* c = calloc(1, sizeof *c);
  if (c == NULL) {
    /* The peer has no record yet, so resetting it is enough to give its slot back to ENet. */
    enet_peer_reset(peer);
    return 0;
  }
  p2p_log(P2P_LOG_STATUS, "Initiating connection to 0x%x:0x%x", ntohl(from->host), from->port);
  c->session = session;
  memcpy(c->remote_id, target->id, P2P_ID_SIZE);
  p2p_window_init(&c->window);
  /* The peer now owns the record, and release_peer frees it. Non-null data also marks the
     connection as ours, which is how unannounced_connection tells it from one the device opened. */
  peer->data = c;
  session->pending[session->pending_count++] = peer;
  target->connecting = peer;
  target->connect_failed = 0;
  return 1;
}

/* Leaves the session after its last round while the connection opened to
 * it is still coming up: that connection holds the session now. */
static void retire_quietly(p2p_punch_target* t) {
  t->timer = NULL; /* the loop releases the running timer */
  unlink_target(t->session, t);
  free(t);
}

/* A connection that the target's device opened to us (so it carries no
 * record of ours) and that has not announced itself yet, from one of the
 * target's addresses; NULL when there is none. Such a connection came
 * through the hole our punches opened: the device punched by us connects
 * to where our punch came from and then announces its session. ENet takes
 * that announcement only once its own handshake is complete, and each of
 * the handshake's datagrams that is lost delays it by ENet's retransmission
 * back-off (0.5, 1, 2, 4, 8 s), which can outlast the punch rounds. */
static ENetPeer* unannounced_connection(p2p_context* ctx, const p2p_punch_target* t) {
  for (size_t i = 0; i < ctx->host->peerCount; ++i) {
    ENetPeer* peer = &ctx->host->peers[i];
    if (peer->data != NULL) continue;
    if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT &&
        peer->state != ENET_PEER_STATE_CONNECTION_PENDING &&
        peer->state != ENET_PEER_STATE_CONNECTED)
      continue;
    /* Only the host is compared, so a connection from a different port of the same address matches
       too. Zero entries among the local addresses are unused and skipped. */
    int from_target = peer->address.host == t->public_ip;
    for (int k = 0; k < P2P_MAX_LOCAL_ADDRESSES && !from_target; ++k)
      from_target = t->local_ips[k] != 0 && peer->address.host == t->local_ips[k];
    if (from_target) return peer;
  }
  return NULL;
}

/* Timer callback for one target. It returns the delay until the next round, or 0 once the target
   has been freed and must not be visited again. */
static uint32_t punch_round(void* arg) {
  p2p_punch_target* t = arg;
  p2p_context* ctx = t->session->ctx;
  /* Counting comes first, so with a limit of ten, calls 1 to 10 punch and call 11 decides what
     becomes of the target. */
  if (++t->rounds > P2P_PUNCH_ROUNDS && t->connecting != NULL) {
    retire_quietly(t);
    return 0;
  }
  if (t->rounds > P2P_PUNCH_ROUNDS) {
    /* While its device's connection is still coming up the target stays,
     * so that the session is there when the connection announces it. ENet
     * drops a handshake that does not complete, and the session's
     * deadline bounds the wait for one that never announces. */
    ENetPeer* coming = unannounced_connection(ctx, t);
    if (coming != NULL) {
      if (!t->awaiting_announcement) {
        char peer[P2P_ID_ESCAPED_SIZE], session[P2P_ID_ESCAPED_SIZE];
        p2p_log(P2P_LOG_STATUS,
                "Hole-punch target %s of p2p session %s waits for the connection from "
                "0x%x:0x%x to announce itself",
                p2p_id_escaped(t->id, peer), p2p_id_escaped(t->session->id, session),
                ntohl(coming->address.host), coming->address.port);
        t->awaiting_announcement = 1;
      }
      /* Set back to the limit so that the next call goes past it again: the target is rechecked at
         each interval without punching. */
      t->rounds = P2P_PUNCH_ROUNDS;
      return ctx->punch_interval_ms;
    }
    give_up(t);
    return 0;
  }
  if (t->connect_failed) {
    /* A copy, because try_connect writes its argument into punched_from. */
    ENetAddress from = t->punched_from;
    try_connect(ctx, t->session, t, &from);
  }
  unsigned char datagram[P2P_HOLE_PUNCH_SIZE];
  p2p_id_pair pair;
  memcpy(pair.session_id, t->session->id, P2P_ID_SIZE);
  /* The receiver looks up its target by this sender id, so it has to be our own id and not the
     target's. */
  memcpy(pair.sender_id, ctx->own_id, P2P_ID_SIZE);
  p2p_build_id_pair(datagram, P2P_HOLE_PUNCH, &pair);
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i)
    if (t->local_ips[i] != 0) send_punch(ctx, t, datagram, t->local_ips[i], t->private_port);
  if (t->public_ip != 0) {
    uint16_t first, last;
    p2p_port_window(t->public_port, ctx->symmetric_nat, &first, &last);
    /* The counter is wider than a port: with last at 65535, a 16-bit one would wrap to 0 and the
       loop would not end. */
    for (uint32_t port = first; port <= last; ++port)
      send_punch(ctx, t, datagram, t->public_ip, (uint16_t)port);
  }
  return ctx->punch_interval_ms;
}

/* Appends the session and starts its punching. The timers hold plain pointers to the targets, so a
   target must not be freed from outside its own callback without cancelling its timer. */
void p2p_session_add(p2p_context* ctx, p2p_session* session) {
  p2p_session** tail = &ctx->sessions;
  while (*tail != NULL) tail = &(*tail)->next;
  session->next = NULL;
  *tail = session;
  /* Both deadlines run from here and not from the time the session was built. */
  session->started_ms = session->progress_ms = p2p_now_ms();
  for (p2p_punch_target* t = session->targets; t != NULL; t = t->next)
    t->timer = p2p_timer_add(&ctx->timers, 0, punch_round, t);
}

/* For use outside the target's own timer callback, since it cancels the timer. Within punch_round
   the loop still holds the running timer, so give_up and retire_quietly leave it alone. */
void p2p_target_retire(p2p_session* session, p2p_punch_target* target) {
  p2p_timer_cancel(&session->ctx->timers, target->timer);
  unlink_target(session, target);
  free(target);
}

/* The record is freed and the pointer cleared before the disconnect, because ENet keeps the peer
   until the disconnect completes and its later events must not find a dead record. The reason
   travels to the other side as the disconnect data. */
static void release_peer(ENetPeer* peer, uint32_t reason) {
  free(peer->data);
  peer->data = NULL;
  enet_peer_disconnect(peer, reason);
}

void p2p_session_end(p2p_context* ctx, p2p_session* s, uint32_t reason) {
  /* A second call does nothing, even one made from a callback further down while the first is
     still at work. */
  if (s->ended) return;
  s->ended = 1;
  /* Remembered only when the exchange is over: a session that failed (a
   * lost connection, or replaced by a posted one of the same id, whose
   * disconnect ends the other side) may be opened again by a later PONG. */
  if (s->over || reason == P2P_END_TERMINATED) {
    /* Once the ring is full, each new id overwrites the oldest and the count stays at its limit. */
    memcpy(ctx->ended_ids[ctx->ended_next], s->id, P2P_ID_SIZE);
    ctx->ended_next = (ctx->ended_next + 1) % P2P_ENDED_IDS;
    if (ctx->ended_count < P2P_ENDED_IDS) ctx->ended_count++;
  }
  char text[P2P_ID_ESCAPED_SIZE];
  p2p_log(P2P_LOG_STATUS, "Destroying session %s", p2p_id_escaped(s->id, text));
  while (s->targets != NULL) p2p_target_retire(s, s->targets);
  for (unsigned i = 0; i < s->connection_count; ++i) {
    if (s->connections[i].primary != NULL) release_peer(s->connections[i].primary, reason);
    if (s->connections[i].standby != NULL) release_peer(s->connections[i].standby, reason);
  }
  s->connection_count = 0;
  for (unsigned i = 0; i < s->pending_count; ++i) release_peer(s->pending[i], reason);
  s->pending_count = 0;
  /* finish_resource unlinks the head on each pass, which is what ends this loop. */
  while (s->resources != NULL) {
    p2p_resource* r = s->resources;
    static const unsigned char none[P2P_ID_SIZE];
    /* The report names the first listed peer; a resource without peers, such as the third of three
       when the record has two peers, gets the blank id. */
    finish_resource(s, r, r->peer_count > 0 ? r->peers[0] : none, reason);
  }
  if (s->feeder != NULL) {
    /* The callback receives pointers into the feeder, which is freed right after, so they hold
       only during the call. */
    if (ctx->feeder_finished != NULL)
      ctx->feeder_finished(s->feeder->resource_id, s->feeder->resource_id_length, s->id,
                           p2p_id_escaped(s->feeder->requester_id, text), &s->feeder->slot);
    free(s->feeder);
    s->feeder = NULL;
  }
  for (p2p_session** at = &ctx->sessions; *at != NULL; at = &(*at)->next) {
    if (*at == s) {
      *at = s->next;
      break;
    }
  }
  /* The memory outlives this call, so a caller that still holds the session can read it. Its next
     pointer now belongs to the ended list, so a walk over the live sessions must fetch the next
     one before ending this one. */
  s->next = ctx->ended_sessions;
  ctx->ended_sessions = s;
}

/* Frees only the structures, as ending a session has already released what it held. Call it where
   no code still holds a pointer to an ended session. */
void p2p_sessions_release_ended(p2p_context* ctx) {
  while (ctx->ended_sessions != NULL) {
    p2p_session* s = ctx->ended_sessions;
    ctx->ended_sessions = s->next;
    free(s);
  }
}

void p2p_session_connect(p2p_context* ctx, p2p_session* session, p2p_punch_target* target,
                         const ENetAddress* from) {
  /* The result can be ignored: the target stays either way, and its rounds or a further punch lead
     to another try. */
  try_connect(ctx, session, target, from);
}

void p2p_session_connection_settled(p2p_session* session, const unsigned char id[P2P_ID_SIZE],
                                    ENetPeer* peer, int up) {
  p2p_punch_target* t = p2p_session_find_target(session, id);
  /* The target may have been retired after its last round, or may be waiting on a different peer;
     neither case is this connection's to settle. */
  if (t == NULL || t->connecting != peer) return;
  if (up) {
    p2p_target_retire(session, t);
  } else {
    /* Cleared so that a later punch can start a new connection. The flag set next makes give_up
       report a failed connection rather than a failed punch. */
    t->connecting = NULL;
    t->connection_failed = 1;
  }
}

/* A null peer, or one without a record, fails the test. */
static int connection_to_peer_of(p2p_session* into, ENetPeer* peer) {
  const p2p_connection* c = peer != NULL ? peer->data : NULL;
  return c != NULL && p2p_session_find_target(into, c->remote_id) != NULL;
}

/* Moves the live connections of a session opened by a PONG into another session, so they need not
   be set up again. All checks come before the first change, so a return of 0 leaves both sessions
   as they were. */
int p2p_session_take_over(p2p_context* ctx, p2p_session* into, p2p_session* from) {
  /* The source must have no transfer of its own to lose, and the receiver must start with empty
     arrays, so the moved entries fit in the same space they had. */
  if (!from->from_pong || from->feeder != NULL || from->resources != NULL ||
      into->connection_count != 0 || into->pending_count != 0)
    return 0;
  for (unsigned i = 0; i < from->connection_count; ++i)
    if (!connection_to_peer_of(into, from->connections[i].primary)) return 0;
  for (unsigned i = 0; i < from->pending_count; ++i)
    if (!connection_to_peer_of(into, from->pending[i])) return 0;

  for (unsigned i = 0; i < from->connection_count; ++i) {
    p2p_connection_pair pair = from->connections[i];
    p2p_connection* c = pair.primary->data;
    c->session = into;
    if (pair.standby != NULL && pair.standby->data != NULL)
      ((p2p_connection*)pair.standby->data)->session = into;
    into->connections[into->connection_count++] = pair;
    /* The device is connected: no punching for it. */
    p2p_punch_target* t = p2p_session_find_target(into, c->remote_id);
    /* The target can be gone already if an earlier connection reached the same device. */
    if (t != NULL) p2p_target_retire(into, t);
  }
  for (unsigned i = 0; i < from->pending_count; ++i) {
    ENetPeer* peer = from->pending[i];
    p2p_connection* c = peer->data;
    c->session = into;
    into->pending[into->pending_count++] = peer;
    p2p_punch_target* t = p2p_session_find_target(into, c->remote_id);
    /* Ties the target to the moved peer: further punches open no second connection, and
       p2p_session_connection_settled recognises the peer when its outcome arrives. */
    if (t != NULL && t->connecting == NULL) t->connecting = peer;
  }
  /* Must come before the source is ended, which would otherwise free the records and disconnect
     the peers just moved. */
  from->connection_count = 0;
  from->pending_count = 0;
  p2p_session_end(ctx, from, P2P_END_DUPLICATE);
  return 1;
}

/* Restarts the stall clock only; the overall limit still counts from the start. */
void p2p_session_progress(p2p_session* session) { session->progress_ms = p2p_now_ms(); }

void p2p_sessions_check_deadlines(p2p_context* ctx) {
  uint64_t now = p2p_now_ms();
  for (p2p_session* s = ctx->sessions; s != NULL;) {
    /* Fetched first, because ending the session relinks it into the ended list. */
    p2p_session* next = s->next;
    int stalled = now - s->progress_ms >= ctx->session_stall_ms;
    if (stalled || now - s->started_ms >= ctx->session_overall_ms) {
      char text[P2P_ID_ESCAPED_SIZE];
      p2p_log(P2P_LOG_WARNING, "p2p session %s %s; ending it", p2p_id_escaped(s->id, text),
              stalled ? "made no progress" : "ran out of time");
      /* Either deadline ends the session as a failed connection, so unless its exchange was
         already over, its id is not remembered and a later PONG may open it again. */
      p2p_session_end(ctx, s, P2P_END_ENET_FAILED);
    }
    s = next;
  }
}
