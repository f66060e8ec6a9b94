/* The ENet side of a session: connections coming up and going down, the
 * ENET_CONNECTED announcement, and the block requests and DATA packets of
 * the transfer.
 *
 * Threads: the loop thread only. */
#ifndef HARMOVANTA_P2PLIB_P2P_TRANSFER_H_
#define HARMOVANTA_P2PLIB_P2P_TRANSFER_H_

#include <enet/enet.h>
#include <stddef.h>

#include "p2p_context.h"

#ifdef __cplusplus
extern "C" {
#endif

void p2p_transfer_on_connect(p2p_context* ctx, ENetPeer* peer);
void p2p_transfer_on_disconnect(p2p_context* ctx, ENetPeer* peer, uint32_t data);
void p2p_transfer_on_connected(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                               size_t length);
void p2p_transfer_on_request(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                             size_t length);
/* Clears the session's feeder wait and answers the requests that came
 * while it waited. */
void p2p_transfer_resume_feeder(p2p_context* ctx, struct p2p_session* s);
void p2p_transfer_on_data(p2p_context* ctx, ENetPeer* peer, const unsigned char* data,
                          size_t length);
/* Starts block requests on every registered connection of the session
 * (connections it took over). */
void p2p_transfer_drive_session(p2p_context* ctx, struct p2p_session* session);
/* Re-sends the block requests that are due on every connection that has
 * some, so that a lost request does not wait for the next DATA (which may
 * never come once every request in flight was lost) or the idle check. */
void p2p_transfer_resend_check(p2p_context* ctx);
/* Re-drives every connection whose last block request is at least 3 s old. */
void p2p_transfer_idle_check(p2p_context* ctx);
/* The age of transport-clock time `then` at `now` (32-bit milliseconds that
 * wrap): now - then, or then - now when `then` lies just ahead of `now`. */
uint32_t p2p_clock_age(uint32_t now, uint32_t then);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_TRANSFER_H_ */
