/* The rendezvous ping with its answers (public address, NAT type, alternate
 * server), the PONG through which a server introduces a requesting device,
 * and received hole punches. */
#include <stdio.h>
#include <string.h>

#include "p2p_context.h"
#include "p2p_local_addresses.h"
#include "p2p_log.h"
#include "p2p_session.h"

static int same_address(const ENetAddress* a, const ENetAddress* b) {
  return a->host == b->host && a->port == b->port;
}

/* Both servers have told us how they see us (or there is only one). */
static int nat_type_known(const p2p_context* ctx) {
  return ctx->public_view[0].host != 0 && (ctx->server_count < 2 || ctx->public_view[1].host != 0);
}

static void report_status(p2p_context* ctx) {
  unsigned char connectivity = ctx->ping_responses > ctx->responses_at_last_report;
  ctx->responses_at_last_report = ctx->ping_responses;
  ctx->report_pending = 0;
  ctx->reports_deferred = 0;
  ctx->status(ctx->pings_sent, ctx->ping_responses, ctx->symmetric_nat, connectivity);
}

uint32_t p2p_ping_timer(void* arg) {
  p2p_context* ctx = arg;
  p2p_ping ping;
  memset(&ping, 0, sizeof ping);
  p2p_local_addresses(ping.local_ips);
  ping.private_port = ctx->own.port;
  memcpy(ping.sender_id, ctx->own_id, P2P_ID_SIZE);
  unsigned char datagram[P2P_PING_SIZE];
  p2p_build_ping(datagram, &ping);

  const ENetAddress* server = &ctx->servers[ctx->pings_sent % ctx->server_count];
  p2p_send_raw(ctx, server, datagram, sizeof datagram);

  if (ctx->status != NULL && ctx->pings_sent != 0 && ctx->pings_sent % P2P_STATUS_EVERY == 0) {
    /* While the servers answer but one answer is still missing (lost on
     * the way), the NAT type is not known yet: the report waits for it
     * rather than call the NAT symmetric, for a report time or two. */
    if (!nat_type_known(ctx) && ctx->server_count == 2 &&
        ctx->ping_responses > ctx->responses_at_last_report &&
        ctx->reports_deferred < P2P_STATUS_DEFERRALS) {
      ctx->report_pending = 1;
      ctx->reports_deferred++;
    } else {
      report_status(ctx);
    }
  }

  char ip[16], lines[4 * 40], address[16];
  size_t used = 0;
  lines[0] = 0;
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i) {
    int n = snprintf(lines + used, sizeof lines - used, "\taddress%d: %s\n", i,
                     p2p_ip_text(ping.local_ips[i], address));
    if (n > 0 && (size_t)n < sizeof lines - used) used += (size_t)n;
  }
  p2p_log(P2P_LOG_DEBUG, "%s%s:%d[PING]:\n\tuser: %s\n\tprivate port: %d\n%s", "--->",
          p2p_ip_text(server->host, ip), server->port, p2p_id_escaped(ctx->own_id, ctx->id_text),
          ping.private_port, lines);
  ctx->pings_sent++;
  return ctx->ping_interval_ms;
}

void p2p_on_ping_rsp(p2p_context* ctx, const unsigned char* data, size_t length,
                     const ENetAddress* from) {
  p2p_ping_rsp rsp;
  if (!p2p_parse_ping_rsp(data, length, &rsp)) return;
  char source[16], public_ip[16], alternate[16];
  p2p_log_repeated(
      P2P_LOG_DEBUG, "%s%s:%d[PING RSP]my public addr %s:%d, alternate server addr %s:%d", "<---",
      p2p_ip_text(from->host, source), from->port, p2p_ip_text(rsp.public_ip, public_ip),
      rsp.public_port, p2p_ip_text(rsp.alternate_ip, alternate), rsp.alternate_port);
  if (memcmp(rsp.id, ctx->own_id, P2P_ID_SIZE) != 0) return;

  ctx->ping_responses++;
  for (unsigned i = 0; i < ctx->server_count; ++i) {
    if (same_address(&ctx->servers[i], from)) {
      ctx->public_view[i].host = rsp.public_ip;
      ctx->public_view[i].port = rsp.public_port;
    }
  }
  /* Decided only once both servers have answered: a view not learnt yet
   * (its answer lost) says nothing about the NAT. With one server the flag
   * keeps its start value. */
  if (nat_type_known(ctx) && ctx->server_count == 2) {
    unsigned char symmetric = !same_address(&ctx->public_view[0], &ctx->public_view[1]);
    if (symmetric != ctx->symmetric_nat) {
      p2p_log(P2P_LOG_WARNING, "<<< NAT TYPE CHANGE DETECTED: %d -> %d >>>", ctx->symmetric_nat,
              symmetric);
      ctx->symmetric_nat = symmetric;
    }
  }
  /* The alternate is learnt from our server's own answer only: anyone
   * else could otherwise point our pings at an address of their choice
   * for as long as we run. */
  ENetAddress alt = {.host = rsp.alternate_ip, .port = rsp.alternate_port};
  if (ctx->server_count == 1 && same_address(from, &ctx->servers[0]) && alt.host != 0 &&
      alt.port != 0 && !same_address(&alt, &ctx->servers[0])) {
    ctx->servers[1] = alt;
    ctx->server_count = 2;
  }
  if (ctx->report_pending && nat_type_known(ctx)) report_status(ctx);
}

static int is_server(const p2p_context* ctx, const ENetAddress* from) {
  for (unsigned i = 0; i < ctx->server_count; ++i)
    if (same_address(&ctx->servers[i], from)) return 1;
  return 0;
}

void p2p_on_pong(p2p_context* ctx, const unsigned char* data, size_t length,
                 const ENetAddress* from) {
  p2p_pong pong;
  if (!p2p_parse_pong(data, length, &pong)) return;
  if (!is_server(ctx, from)) {
    char ip[16];
    p2p_log_repeated(P2P_LOG_DEBUG, "Ignoring a PONG from %s:%d, which is no rendezvous server",
                     p2p_ip_text(from->host, ip), from->port);
    return;
  }
  char lines[4 * 40], address[16], ip[16], other[P2P_ID_ESCAPED_SIZE];
  size_t used = 0;
  lines[0] = 0;
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i) {
    int n = snprintf(lines + used, sizeof lines - used, "\taddress%d: %s\n", i,
                     p2p_ip_text(pong.local_ips[i], address));
    if (n > 0 && (size_t)n < sizeof lines - used) used += (size_t)n;
  }
  p2p_log_repeated(
      P2P_LOG_DEBUG,
      "%s[PONG]:\n\tpublic_port = %d, private_port = %d\n\tp2p session: %s\n\tuser id: "
      "%s\n\tpublic_address: %s\n%s",
      "<---", pong.public_port, pong.private_port, p2p_id_escaped(pong.session_id, ctx->id_text),
      p2p_id_escaped(pong.peer_id, other), p2p_ip_text(pong.public_ip, ip), lines);
  if (p2p_session_find(ctx, pong.session_id) != NULL) return;
  /* Every further PONG of a session is ignored, also once the session is
   * over: the server repeats it with our next pings, and a requester gets
   * one too. Taken as new, it would open the session again here, which
   * would connect to the other device and hold that connection with
   * nothing to do until its stall deadline. */
  if (p2p_session_ended_lately(ctx, pong.session_id)) {
    p2p_log_repeated(P2P_LOG_DEBUG, "Ignoring a PONG of p2p session %s, which is over",
                     p2p_id_escaped(pong.session_id, ctx->id_text));
    return;
  }

  /* A PONG makes us punch the addresses it names for ten rounds: a flood
   * of them, or a server that lost its way, opens no more than the budget
   * allows. One that introduces a device the service named, at the
   * addresses it gave, has an allowance of its own that PONGs naming
   * anyone else cannot spend. */
  p2p_pong_budget* budget = &ctx->pong_budget;
  p2p_pong_verdict verdict = P2P_PONG_ALL_SPENT;
  if (p2p_known_peers_introduces(&ctx->known_peers, &pong)) {
    budget = &ctx->known_pong_budget;
    verdict = p2p_pong_budget_take(budget, pong.peer_id, p2p_now_ms());
  }
  if (verdict != P2P_PONG_ADMITTED) {
    budget = &ctx->pong_budget;
    verdict = p2p_pong_budget_take(budget, pong.peer_id, p2p_now_ms());
  }
  if (verdict != P2P_PONG_ADMITTED) {
    char session[P2P_ID_ESCAPED_SIZE], peer[P2P_ID_ESCAPED_SIZE];
    p2p_log_repeated(P2P_LOG_WARNING, "Refusing the PONG of p2p session %s for peer %s: %s",
                     p2p_id_escaped(pong.session_id, session), p2p_id_escaped(pong.peer_id, peer),
                     p2p_pong_verdict_text(verdict));
    return;
  }

  p2p_request_record record;
  memset(&record, 0, sizeof record);
  memcpy(record.session_id, pong.session_id, P2P_ID_SIZE);
  record.peer_count = 1;
  p2p_peer_slot* peer = &record.peers[0];
  peer->public_ip = pong.public_ip;
  peer->public_port = htons(pong.public_port);
  memcpy(peer->local_ips, pong.local_ips, sizeof peer->local_ips);
  peer->private_port = htons(pong.private_port);
  memcpy(peer->hole_punch_id, pong.peer_id, P2P_ID_SIZE);
  p2p_session* session = p2p_session_build(ctx, &record, 1);
  if (session == NULL) {
    p2p_pong_budget_give_back(budget, pong.peer_id, p2p_now_ms());
    return;
  }
  session->pong_budget = budget;
  p2p_session_add(ctx, session);
}

void p2p_on_hole_punch(p2p_context* ctx, const unsigned char* data, size_t length,
                       const ENetAddress* from) {
  p2p_id_pair pair;
  if (!p2p_parse_id_pair(data, length, &pair)) return;
  char ip[16];
  p2p_log_repeated(P2P_LOG_DEBUG, "%s%s:%d(%s)[HOLE PUNCH]p2p session %s, hole-punch session %s",
                   "<---", p2p_ip_text(from->host, ip), from->port,
                   p2p_id_escaped(pair.sender_id, ctx->id_text2),
                   p2p_id_escaped(pair.session_id, ctx->id_text), ctx->id_text2);
  p2p_session* session = p2p_session_find(ctx, pair.session_id);
  if (session == NULL) return;
  p2p_punch_target* target = p2p_session_find_target(session, pair.sender_id);
  if (target == NULL) return;
  p2p_session_connect(ctx, session, target, from);
}
