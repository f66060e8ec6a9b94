/* The peer-to-peer library: moves resources between devices behind NAT
 * routers over one UDP socket shared by an ENet host and the library's own
 * datagrams. It knows nothing of the core: it is given a rendezvous server,
 * a hole-punch id and callbacks.
 *
 * Threads: p2p_init, p2p_start, p2p_stop and p2p_free from one owner thread;
 * p2p_post_request, p2p_terminate_session, p2p_resume_feeder,
 * p2p_streaming_port and p2p_is_running from any thread while the context
 * lives. Every callback runs on the service loop thread, except while
 * p2p_free ends the remaining sessions on its caller's thread. Posts,
 * terminations, resumptions and stops are queued for the loop, never
 * carried by a datagram alone: none is lost when the socket's receive
 * buffer overflows. */
#ifndef HARMOVANTA_P2PLIB_P2P_H_
#define HARMOVANTA_P2PLIB_P2P_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define P2P_ID_SIZE 32
#define P2P_MAX_RESOURCES 4
#define P2P_MAX_PEERS 4
#define P2P_MAX_LOCAL_ADDRESSES 4
#define P2P_RESOURCE_ID_MAX 255

typedef struct p2p_context p2p_context;

/* Serving side: fills `buffer` with up to `length` bytes of the resource at
 * `offset` and stores the count in *count. Returns 0 to end the session,
 * 1 when the buffer holds data, 2 to wait until p2p_resume_feeder, 3 to
 * end it because the resource could not be made (the requester's result is
 * then P2P_END_FEED_FAILED, not "resource not found"). `slot`
 * is the session's user slot (NULL at first). */
typedef unsigned char (*p2p_feeder_cb)(const unsigned char* resource_id,
                                       unsigned char resource_id_length,
                                       const unsigned char* session_id, const char* requester_id,
                                       unsigned char* buffer, uint32_t offset, uint32_t length,
                                       uint32_t* count, void** slot);
typedef void (*p2p_feeder_finished_cb)(const unsigned char* resource_id,
                                       unsigned char resource_id_length,
                                       const unsigned char* session_id, const char* requester_id,
                                       void** slot);
/* Requesting side: one received block of a resource. */
typedef void (*p2p_saver_cb)(const unsigned char* resource_id, unsigned char resource_id_length,
                             const char* sender_id, const unsigned char* data, uint32_t offset,
                             uint32_t length, void* user_data);
/* Requesting side: the resource ended; `result` is 0 or an end reason:
 * 1 failed connection, 2 failed hole punch, 3 done, 4 invalid session,
 * 5 resource not found, 6 terminated, 7 duplicate session, 8 the serving
 * side could not make the resource. */
typedef void (*p2p_saver_finished_cb)(const unsigned char* resource_id,
                                      unsigned char resource_id_length, const char* peer_id,
                                      unsigned char result, void* user_data);
/* Every third rendezvous ping: pings sent, answers counted, whether the NAT
 * looks symmetric, whether answers arrived since the previous report. */
typedef void (*p2p_status_cb)(uint32_t pings_sent, uint32_t ping_responses,
                              unsigned char symmetric_nat, unsigned char udp_connectivity);

typedef struct {
  unsigned char id[P2P_RESOURCE_ID_MAX]; /* not terminated */
  unsigned char id_length;
  uint32_t start_offset;
  void* user_data; /* handed back in every saver call for the resource */
} p2p_resource_slot;

typedef struct {
  uint32_t public_ip;                          /* network order */
  uint16_t public_port;                        /* network order */
  uint32_t local_ips[P2P_MAX_LOCAL_ADDRESSES]; /* network order, 0 = none */
  uint16_t private_port;                       /* network order */
  unsigned char hole_punch_id[P2P_ID_SIZE];
} p2p_peer_slot;

/* A device the web service named as one of this account's, with the
 * addresses it gave for it (p2p_set_known_peers). */
typedef struct {
  unsigned char hole_punch_id[P2P_ID_SIZE];
  uint32_t public_ip;                          /* network order */
  uint32_t local_ips[P2P_MAX_LOCAL_ADDRESSES]; /* network order, 0 = none */
} p2p_known_peer;
#define P2P_KNOWN_PEERS 16

/* Filled by the caller; the library copies it before p2p_post_request
 * returns. */
typedef struct {
  unsigned char session_id[P2P_ID_SIZE]; /* not terminated */
  p2p_saver_finished_cb saver_finished;
  p2p_saver_cb saver;
  p2p_resource_slot resources[P2P_MAX_RESOURCES];
  uint32_t resource_count;
  p2p_peer_slot peers[P2P_MAX_PEERS];
  uint32_t peer_count;
} p2p_request_record;

/* Error codes of p2p_init. */
enum {
  P2P_INIT_OK = 0,
  P2P_INIT_TRANSPORT = 1, /* ENet could not start */
  P2P_INIT_HOST = 2,      /* the ENet host could not be created */
  P2P_INIT_HTTP = 3,      /* the streaming HTTP server could not start */
  P2P_INIT_RESOLVE = 4,   /* the server name did not resolve */
};

/* Log levels: a line is written when its level is not above the threshold
 * (1 at start). */
enum { P2P_LOG_WARNING = 0, P2P_LOG_STATUS = 1, P2P_LOG_DEBUG = 2, P2P_LOG_TRANSFER = 3 };

/* Creates a context bound to `local_port` (0: chosen by the system) with
 * rendezvous server `server_name`:`server_port` and a streaming server on
 * 127.0.0.1:`http_port` (0: the first free port from 1025). Returns NULL
 * with *error set to one of the codes above on failure. */
p2p_context* p2p_init(const char* server_name, uint16_t server_port, uint16_t local_port,
                      uint16_t http_port, uint32_t max_peers, uint32_t incoming_bandwidth,
                      uint32_t outgoing_bandwidth, p2p_feeder_cb feeder,
                      p2p_feeder_finished_cb feeder_finished,
                      const unsigned char hole_punch_id[P2P_ID_SIZE], int* error,
                      p2p_status_cb status);
/* Starts the service loop thread when it does not run. */
void p2p_start(p2p_context* ctx);
/* Asks the loop to stop and waits until it has, at most 5 s (the loop
 * sees the request on its next pass, within 50 ms, unless a callback holds
 * it). Returns 1 when the loop has ended (or did not run), 0 when it still
 * ran at the time limit: the request stands, and the loop ends as soon as
 * the callback that holds it returns (a p2p_start meanwhile withdraws the
 * request). */
int p2p_stop(p2p_context* ctx);
/* Ends every session (reason 6) and releases the context. After p2p_stop,
 * or when the loop never ran. When a stop timed out and the loop still
 * runs, the context is left to the loop, which ends the sessions and
 * releases it on its own thread as it ends; the caller must not use the
 * context again either way. */
void p2p_free(p2p_context* ctx);
int p2p_is_running(p2p_context* ctx);
/* Builds a session from the record and hands it to the loop. */
void p2p_post_request(p2p_context* ctx, const p2p_request_record* record);
void p2p_terminate_session(p2p_context* ctx, const unsigned char session_id[P2P_ID_SIZE]);
void p2p_resume_feeder(p2p_context* ctx, const unsigned char session_id[P2P_ID_SIZE]);
uint16_t p2p_streaming_port(p2p_context* ctx);
/* The devices the web service named as this account's (the latest peers
 * reply; at most P2P_KNOWN_PEERS are kept): a PONG that introduces one of
 * them at the addresses given here opens its session from an allowance that
 * PONGs naming anyone else cannot spend (p2p_known_peers.h). Replaces the
 * previous list. Any thread. */
void p2p_set_known_peers(p2p_context* ctx, const p2p_known_peer* peers, unsigned count);
/* The bound UDP port (host order). */
uint16_t p2p_local_port(p2p_context* ctx);
void p2p_set_log_level(int level);
/* Prints the timer list ("timer %ld expire %ld"), one line per timer. */
void p2p_dump_timers(p2p_context* ctx);

/* The hole-punch id of a user id text: its first 32 bytes, zero-padded
 * when the text is shorter (never read past its terminator). */
void p2p_hole_punch_id_from_text(const char* text, unsigned char id[P2P_ID_SIZE]);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_H_ */
