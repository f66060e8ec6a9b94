/* The library's context: the ENet host and its socket, the rendezvous
 * state, the sessions and timers of the service loop, and the queue through
 * which other threads hand sessions to the loop.
 *
 * Threads: the loop thread owns everything except the running flag and
 * release_when_stopped (their mutex and condition), the inbox (its own
 * locking), and the fields set at creation, which never change
 * afterwards. */
#ifndef HARMOVANTA_P2PLIB_P2P_CONTEXT_H_
#define HARMOVANTA_P2PLIB_P2P_CONTEXT_H_

#include <enet/enet.h>
#include <stddef.h>
#include <stdint.h>

#include "p2p.h"
#include "p2p_datagrams.h"
#include "p2p_known_peers.h"
#include "p2p_log.h"
#include "p2p_pong_budget.h"
#include "p2p_timers.h"
#include "utils/thread_primitives.h"

#ifdef __cplusplus
extern "C" {
#endif

struct p2p_inbox;
struct p2p_session;
struct p2p_shim;
struct mg_context;
struct p2p_stream_list;

enum {
  P2P_MAX_SERVERS = 2,
  P2P_PUNCH_ROUNDS = 10,
  P2P_STATUS_EVERY = 3,
  /* Report times a status report may wait for the second server's answer. */
  P2P_STATUS_DEFERRALS = 2,
  /* Ids of sessions that ended, remembered so that their late PONGs are
   * ignored: a server repeats a PONG with the next pings, and sends the
   * requester one too. At one session a second this covers minutes. */
  P2P_ENDED_IDS = 256,
};

struct p2p_context {
  ENetHost* host;
  ENetAddress own; /* the bound address (host: 0 = any) */

  ENetAddress servers[P2P_MAX_SERVERS];
  unsigned server_count;
  ENetAddress public_view[P2P_MAX_SERVERS]; /* our address as server i saw it */

  int running;
  mutex_t running_lock;
  cond_t running_cond;

  struct p2p_session* sessions;
  struct p2p_session* ended_sessions; /* ended in this loop step, not yet released */
  unsigned char ended_ids[P2P_ENDED_IDS][P2P_ID_SIZE]; /* a ring, oldest overwritten */
  unsigned ended_next;
  unsigned ended_count;
  /* The sessions that PONGs may open: those introducing a device the
   * service named (known_peers, its own lock) from known_pong_budget, the
   * rest (and those past it) from pong_budget. */
  p2p_pong_budget pong_budget;
  p2p_pong_budget known_pong_budget;
  p2p_known_peers known_peers;
  struct p2p_shim* shim; /* test impairment of received ENet datagrams */
  p2p_timer_list timers;
  p2p_timer* ping_timer;
  p2p_timer* idle_timer;
  p2p_timer* resend_timer;

  /* Work other threads hand the loop, and the stop request. */
  struct p2p_inbox* inbox;
  /* p2p_free came while the loop still ran (its stop timed out): the loop
   * releases the context as it ends. Under running_lock. */
  int release_when_stopped;

  unsigned char own_id[P2P_ID_SIZE];
  struct mg_context* http;
  uint16_t http_port;
  struct p2p_stream_list* streams; /* its own mutex; any thread */

  unsigned char symmetric_nat;
  uint32_t pings_sent;
  uint32_t ping_responses;
  uint32_t responses_at_last_report;
  unsigned char report_pending; /* a status report waits for the NAT type */
  unsigned reports_deferred;
  p2p_feeder_cb feeder;
  p2p_feeder_finished_cb feeder_finished;
  p2p_status_cb status;
  char id_text[P2P_ID_ESCAPED_SIZE];
  char id_text2[P2P_ID_ESCAPED_SIZE];

  uint32_t ping_interval_ms;
  uint32_t punch_interval_ms;
  uint32_t idle_interval_ms;
  uint32_t session_stall_ms;   /* a session without progress this long ends */
  uint32_t session_overall_ms; /* no session lives longer */
  uint32_t stop_wait_ms;       /* p2p_stop waits no longer for the loop */

  /* The last datagram of ours that ENet handed back (valid until the next
   * service call). */
  unsigned char received[P2P_RECEIVE_BUFFER];
  size_t received_length;
  ENetAddress received_from;
};

/* Sends one raw datagram from the library's socket; 0 on success. */
int p2p_send_raw(p2p_context* ctx, const ENetAddress* to, const void* data, size_t length);
/* "a.b.c.d" of an address in network order; `text` holds 16 bytes. */
const char* p2p_ip_text(uint32_t ip, char* text);

/* The loop's timers and handlers. */
uint32_t p2p_ping_timer(void* ctx);
uint32_t p2p_idle_timer(void* ctx);
uint32_t p2p_resend_timer(void* ctx);
void p2p_on_ping_rsp(p2p_context* ctx, const unsigned char* data, size_t length,
                     const ENetAddress* from);
/* Only a known rendezvous server may introduce a device: a PONG from any
 * other address would make us punch wherever it names. The sessions PONGs
 * open are bounded by the context's PONG budget. */
void p2p_on_pong(p2p_context* ctx, const unsigned char* data, size_t length,
                 const ENetAddress* from);
void p2p_on_hole_punch(p2p_context* ctx, const unsigned char* data, size_t length,
                       const ENetAddress* from);
/* The service loop thread. */
unsigned p2p_service_loop(void* ctx);
/* Ends every session, queued ones included (reason 6), and releases the
 * context: p2p_free's work, on the owner's thread or, when the owner let
 * go of a loop that had not stopped, on the loop's as it ends. */
void p2p_release(p2p_context* ctx);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_CONTEXT_H_ */
