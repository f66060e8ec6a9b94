/* Knobs for tests and developer tools: shorter intervals, the local
 * addresses a device advertises, and a guard that keeps every datagram on
 * the loopback network. Process-wide; set them while no context exists
 * (a context reads them when it is created). */
#ifndef HARMOVANTA_P2PLIB_P2P_TESTING_H_
#define HARMOVANTA_P2PLIB_P2P_TESTING_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rendezvous ping, hole-punch round and idle check intervals in ms;
 * 0 keeps the current value. Defaults 7000, 1000 and 3000. */
void p2p_set_intervals(uint32_t ping_ms, uint32_t punch_ms, uint32_t idle_ms);

/* A session ends (as a failed connection) after `stall_ms` without
 * progress or `overall_ms` in all; 0 keeps the current value. Defaults
 * 60000 and 3600000. */
void p2p_set_session_limits(uint32_t stall_ms, uint32_t overall_ms);

/* A "/stream" reader waits at most `wait_ms` for bytes that have not
 * arrived, then ends its answer; 0 keeps the current value. Default 30000
 * (the socket time-out the answer announces). */
void p2p_set_stream_wait(uint32_t wait_ms);

/* p2p_stop waits at most `wait_ms` for the loop to end; 0 keeps the
 * current value. Default 5000. */
void p2p_set_stop_wait(uint32_t wait_ms);

/* The next `count` wake-ups that p2p_post_request, p2p_terminate_session,
 * p2p_resume_feeder and p2p_stop give a loop (of any context) are lost,
 * as a wake-up datagram dropped by a full receive buffer was; 0 loses
 * none. May be set while contexts run. */
void p2p_lose_wakeups(unsigned count);

/* Advertise exactly these addresses (network order, at most 4) instead of
 * the interfaces' ones; count -1 returns to the interfaces. */
void p2p_set_local_addresses(const uint32_t* addresses, int count);

/* When on, the library sends nothing to an address outside 127.0.0.0/8
 * (such a datagram is dropped with a DEBUG line). */
void p2p_confine_to_loopback(int on);

/* Impairment of the datagrams every context receives. ENet's are dropped,
 * duplicated or held back and delivered later with the given percentages,
 * from a generator seeded with `seed` and the context's port. Without
 * chance: the `drop_after_connect` ENet datagrams that follow each
 * connection request the context receives are dropped (the rest of that
 * handshake and what the new connection first sends), and so are the
 * first `drop_connect_requests` connection requests and the first
 * `drop_hole_punches` hole punches it receives. All 0 (the default) turns
 * it off. */
typedef struct {
  uint32_t seed;
  unsigned drop_percent;
  unsigned duplicate_percent;
  unsigned reorder_percent;
  unsigned drop_after_connect;
  unsigned drop_connect_requests;
  unsigned drop_hole_punches;
} p2p_impairment;
void p2p_set_impairment(const p2p_impairment* impairment);

/* Called on a loop's thread with each datagram of the library's own kind
 * that the loop has handled (or dropped), so that a test can tell that what
 * it sent before has been read without a log line for each; NULL: none. */
typedef void (*p2p_datagram_hook)(const unsigned char* data, size_t length, void* user);
void p2p_set_datagram_hook(p2p_datagram_hook hook, void* user);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_TESTING_H_ */
