/* A p2p session: one exchange under a 32-byte session id with up to four
 * peer devices - the hole-punch targets still being punched, the ENet
 * connections that came up, the resources asked for (requesting side) and
 * the feeder state (serving side).
 *
 * Threads: built on the caller's thread by p2p_session_build; everything
 * else on the loop thread. */
#ifndef HARMOVANTA_P2PLIB_P2P_SESSION_H_
#define HARMOVANTA_P2PLIB_P2P_SESSION_H_

#include <enet/enet.h>
#include <stdint.h>

#include "p2p.h"
#include "p2p_context.h"
#include "p2p_timers.h"
#include "p2p_window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* End reasons, carried as ENet disconnect data. */
enum p2p_end_reason {
  P2P_END_ENET_FAILED = 1,
  P2P_END_PUNCH_FAILED = 2,
  P2P_END_DONE = 3,
  P2P_END_INVALID_SESSION = 4,
  P2P_END_NOT_FOUND = 5,
  P2P_END_TERMINATED = 6,
  P2P_END_DUPLICATE = 7,
  /* The serving side could not make the resource (its feeder answered 3).
   * Programs older than this code read it as a failed connection. */
  P2P_END_FEED_FAILED = 8,
};
/* The reason's text; "unknown reason" for a code outside the table. */
const char* p2p_end_reason_text(uint32_t reason);

typedef struct p2p_punch_target {
  struct p2p_punch_target* next;
  struct p2p_session* session;
  unsigned char id[P2P_ID_SIZE];
  uint32_t public_ip;    /* network order */
  uint16_t public_port;  /* host order */
  uint16_t private_port; /* host order */
  uint32_t local_ips[P2P_MAX_LOCAL_ADDRESSES];
  p2p_timer* timer;
  unsigned rounds;
  /* A hole punch came from `punched_from` but ENet had no free peer for the
   * connection: each later round tries again, and giving the target up
   * reports a failed connection. */
  int connect_failed;
  ENetAddress punched_from;
  /* Its rounds are over while a connection from its device is still coming
   * up: it stays (without punching) until that connection announces itself
   * or goes away. */
  int awaiting_announcement;
  /* The ENet connection opened to it is coming up: it keeps punching for
   * its remaining rounds (so that its device, whose own rounds may end
   * before the connection arrives, can connect to us as well) but opens no
   * second connection; it leaves the session when that connection comes
   * up, or quietly after its last round. */
  ENetPeer* connecting;
  int connection_failed; /* a connection opened to it failed */
} p2p_punch_target;

/* One block asked of a peer and not answered yet. */
typedef struct p2p_block_request {
  struct p2p_block_request* next;
  uint32_t offset;
  uint32_t length;
  uint32_t sent_ms;     /* transport clock */
  uint32_t wait_ms;     /* unanswered this long after sending, it is asked again */
  uint32_t asked;       /* the resource's count of requests when this was sent */
  unsigned overtaken;   /* answers since then to later requests of the same peer */
  unsigned char resent; /* asked more than once: its answer times no round trip */
  unsigned char peer_id[P2P_ID_SIZE];
} p2p_block_request;

typedef struct p2p_resource {
  struct p2p_resource* next;
  unsigned char id[P2P_RESOURCE_ID_MAX];
  unsigned char id_length;
  p2p_saver_finished_cb saver_finished;
  p2p_saver_cb saver;
  void* user_data;
  uint32_t next_offset;
  uint32_t next_length;
  uint32_t start_ms;
  uint32_t end_ms;
  p2p_block_request* outstanding; /* oldest first */
  uint32_t asked;                 /* block requests sent, re-sends included */
  unsigned char peers[P2P_MAX_PEERS][P2P_ID_SIZE];
  unsigned peer_count;
} p2p_resource;

/* A block request that came while the feeder waited. */
typedef struct {
  uint32_t offset;
  uint32_t length;
  unsigned char resource_id[P2P_RESOURCE_ID_MAX];
  unsigned char resource_id_length;
  unsigned char peer_id[P2P_ID_SIZE]; /* the requester's connection */
} p2p_held_request;

/* Held requests a waiting feeder answers when it is resumed: a window's
 * worth, so that the requester need not wait for its re-send time-out. */
enum { P2P_HELD_REQUESTS = 16 };

typedef struct {
  unsigned char resource_id[P2P_RESOURCE_ID_MAX];
  unsigned char resource_id_length;
  unsigned char requester_id[P2P_ID_SIZE];
  unsigned char waiting;
  void* slot;
  p2p_held_request held[P2P_HELD_REQUESTS]; /* in arrival order */
  unsigned held_count;
} p2p_feeder_state;

/* Attached to an ENet peer as its user data. */
typedef struct {
  struct p2p_session* session;
  unsigned char remote_id[P2P_ID_SIZE];
  uint32_t last_request_ms;
  uint32_t outstanding;
  p2p_window window; /* requests it may have in flight */
} p2p_connection;

typedef struct {
  ENetPeer* primary;
  ENetPeer* standby;
} p2p_connection_pair;

typedef struct p2p_session {
  struct p2p_session* next;
  p2p_context* ctx;
  unsigned char id[P2P_ID_SIZE];
  p2p_connection_pair connections[P2P_MAX_PEERS];
  unsigned connection_count;
  ENetPeer* pending[P2P_MAX_PEERS];
  unsigned pending_count;
  p2p_punch_target* targets;
  p2p_resource* resources;
  p2p_feeder_state* feeder;
  int ended;     /* set once by p2p_session_end; released after the loop step */
  int over;      /* its exchange is complete or was stopped: done or terminated, here or there */
  int from_pong; /* opened by a server's PONG (a serving side) */
  /* The context's PONG budget that counts it until its device connects
   * (NULL: none). */
  p2p_pong_budget* pong_budget;
  uint64_t started_ms;  /* monotonic clock, when added to the loop */
  uint64_t progress_ms; /* the last connection, block received or request served */
} p2p_session;

/* Builds a session from a request record; a session made for a PONG gets
 * no resources. NULL without memory. */
p2p_session* p2p_session_build(p2p_context* ctx, const p2p_request_record* record, int from_pong);
/* A posted session `into` takes over the connections of `from`, the
 * serving side that its own PONG opened before it was posted, when every
 * one of them is to a peer of `into`; `from` then ends (its targets
 * retired, nothing disconnected). 1 when taken over; `into` is not added
 * yet. */
int p2p_session_take_over(p2p_context* ctx, p2p_session* into, p2p_session* from);
/* Appends the session to the context's list and starts punching. */
void p2p_session_add(p2p_context* ctx, p2p_session* session);
p2p_session* p2p_session_find(p2p_context* ctx, const unsigned char id[P2P_ID_SIZE]);
/* 1 when a session with this id ended as over (done or terminated, here
 * or by the other device) among the last P2P_ENDED_IDS. */
int p2p_session_ended_lately(const p2p_context* ctx, const unsigned char id[P2P_ID_SIZE]);
p2p_punch_target* p2p_session_find_target(p2p_session* session,
                                          const unsigned char id[P2P_ID_SIZE]);
/* Ends the session once with a reason: retires its targets, disconnects its
 * peers with the reason, reports the remaining resources and the feeder and
 * unlinks it from the context's list (when it is there). The record itself
 * stays readable (marked ended) until p2p_sessions_release_ended, so a
 * caller that ended it from inside a handler or callback may still look. */
void p2p_session_end(p2p_context* ctx, p2p_session* session, uint32_t reason);
/* Records that the session moved on (its deadline counts from here). */
void p2p_session_progress(p2p_session* session);
/* Ends every session that made no progress for the stall limit, or that
 * outlived the overall limit, as a failed connection: a session must end
 * even when its peer goes silent in a way ENet does not notice. */
void p2p_sessions_check_deadlines(p2p_context* ctx);
/* Releases the records of the sessions ended so far. */
void p2p_sessions_release_ended(p2p_context* ctx);
/* Releases a resource and its outstanding blocks (already unlinked). */
void p2p_resource_free(p2p_resource* resource);
/* Stops punching a target and releases it. */
void p2p_target_retire(p2p_session* session, p2p_punch_target* target);
/* A hole punch from a target arrived: open the ENet connection to `from`,
 * unless one opened to it is already coming up. */
void p2p_session_connect(p2p_context* ctx, p2p_session* session, p2p_punch_target* target,
                         const ENetAddress* from);
/* The connection `peer` opened to the target `id` came up or went away
 * (`up` 0): the target leaves the session, or may connect again. */
void p2p_session_connection_settled(p2p_session* session, const unsigned char id[P2P_ID_SIZE],
                                    ENetPeer* peer, int up);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_SESSION_H_ */
