#include "p2p_transfer.h"

#include <stdlib.h>
#include <string.h>

#include "p2p_log.h"
#include "p2p_session.h"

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
  free(peer->data);
  peer->data = NULL;
  enet_peer_disconnect(peer, reason);
}

/* Registers a connected peer in its session; 1 when the registration is
 * new (a pair of its own), 0 when it became a standby or was dropped. */
static int register_connection(p2p_context* ctx, ENetPeer* peer) {
  p2p_connection* c = peer->data;
  p2p_session* s = c->session;
  char session[P2P_ID_SIZE + 1];
  p2p_log(P2P_LOG_STATUS,
          "Registering connection:\n\tp2p session %s\n\thole-punch session %s (peer 0x%x:0x%x)",
          p2p_id_text(s->id, session), p2p_id_text(c->remote_id, ctx->id_text),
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
  return 1;
}

void p2p_transfer_on_connect(p2p_context* ctx, ENetPeer* peer) {
  p2p_connection* c = peer->data;
  if (c == NULL) return; /* opened by the other device: it announces itself */
  leave_pending(c->session, peer);
  register_connection(ctx, peer);
  if (peer->data == NULL) return;
  unsigned char announce[P2P_HOLE_PUNCH_SIZE];
  p2p_id_pair pair;
  memcpy(pair.session_id, c->session->id, P2P_ID_SIZE);
  memcpy(pair.sender_id, ctx->own_id, P2P_ID_SIZE);
  p2p_build_id_pair(announce, P2P_ENET_CONNECTED, &pair);
  ENetPacket* packet = enet_packet_create(announce, sizeof announce, ENET_PACKET_FLAG_RELIABLE);
  if (packet != NULL && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
  p2p_log(P2P_LOG_STATUS, "ENet: CONNECT");
}

void p2p_transfer_on_connected(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                               size_t length) {
  p2p_id_pair pair;
  if (!p2p_parse_id_pair(data, length, &pair)) return;
  char session[P2P_ID_SIZE + 1];
  p2p_log(P2P_LOG_DEBUG, "%s(%s)[ENET_CONNECTED]p2p session %s", "<---",
          p2p_id_text(pair.sender_id, ctx->id_text), p2p_id_text(pair.session_id, session));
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
  peer->data = c;
  p2p_punch_target* target = p2p_session_find_target(s, pair.sender_id);
  if (target != NULL) p2p_target_retire(s, target);
  register_connection(ctx, peer);
}

void p2p_transfer_on_disconnect(p2p_context* ctx, ENetPeer* peer, uint32_t data) {
  p2p_connection* c = peer->data;
  if (c == NULL) return;
  p2p_session* s = c->session;
  uint32_t reason = data != 0 ? data : P2P_END_ENET_FAILED;
  p2p_log(P2P_LOG_STATUS, "Processing disconnect for session id: %s, reason: %s",
          p2p_id_text(s->id, ctx->id_text), p2p_end_reason_text(reason));
  for (unsigned i = 0; i < s->connection_count; ++i) {
    p2p_connection_pair* pair = &s->connections[i];
    if (pair->standby == peer) {
      pair->standby = NULL;
    } else if (pair->primary == peer) {
      pair->primary = pair->standby;
      pair->standby = NULL;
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
  peer->data = NULL;
  int nothing_left = s->targets == NULL && s->connection_count == 0 && s->pending_count == 0;
  for (p2p_resource* r = s->resources; r != NULL; r = r->next) {
    int listed = 0;
    for (unsigned i = 0; i < r->peer_count; ++i)
      if (memcmp(r->peers[i], c->remote_id, P2P_ID_SIZE) == 0) listed = 1;
    if (!listed) continue;
    if (nothing_left || r->peer_count == 1) {
      char text[P2P_ID_SIZE + 1];
      for (p2p_resource** at = &s->resources; *at != NULL; at = &(*at)->next)
        if (*at == r) {
          *at = r->next;
          break;
        }
      if (r->saver_finished != NULL)
        r->saver_finished(r->id, r->id_length, p2p_id_text(c->remote_id, text),
                          (unsigned char)reason, r->user_data);
      free(r);
    }
    break;
  }
  free(c);
  if (nothing_left) p2p_session_end(ctx, s, P2P_END_DONE);
}

void p2p_transfer_on_request(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                             size_t length) {
  p2p_resource_request request;
  if (peer->data == NULL || !p2p_parse_resource_request(data, length, &request)) return;
  char rid[P2P_RESOURCE_ID_MAX + 1];
  memcpy(rid, request.resource_id, request.resource_id_length);
  rid[request.resource_id_length] = 0;
  p2p_connection* c = peer->data;
  p2p_log(P2P_LOG_TRANSFER,
          "%s(%s)[RESOURCE_PACKET_REQUEST]p2p session: %s, resource id: %s, off: %u, len: %u",
          "<---", p2p_id_text(c->remote_id, ctx->id_text),
          p2p_id_text(c->session->id, ctx->id_text2), rid, request.offset, request.length);
  /* Serving blocks through the feeder is not built yet. */
}

void p2p_transfer_on_data(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                          size_t length) {
  p2p_data block;
  if (peer->data == NULL || !p2p_parse_data(data, length, &block)) return;
  p2p_connection* c = peer->data;
  p2p_log(P2P_LOG_TRANSFER, "%s(%s)[DATA] p2p session: %s, off = %u, len = %u", "<---",
          p2p_id_text(c->remote_id, ctx->id_text), p2p_id_text(c->session->id, ctx->id_text2),
          block.offset, block.length);
  /* Saving blocks is not built yet. */
}
