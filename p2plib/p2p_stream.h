/* Streaming a song while it downloads: a stream session fetches one
 * resource from peers into a cache file and the library's HTTP server on
 * 127.0.0.1 (p2p_streaming_port) answers "/stream?id=<resource id>" from
 * that file, waiting for bytes that have not arrived yet.
 *
 * Threads: the three operations from any thread while the context lives.
 * The progress and finished callbacks run on the service loop thread; the
 * destroy callback on whichever thread lets go of the session last (the
 * loop, an HTTP worker, or the caller of p2p_stop_stream or p2p_free). */
#ifndef HARMOVANTA_P2PLIB_P2P_STREAM_H_
#define HARMOVANTA_P2PLIB_P2P_STREAM_H_

#include <stdint.h>

#include "p2p.h"

#ifdef __cplusplus
extern "C" {
#endif

#define P2P_CACHE_PATH_SIZE 260

/* `user_slot` is the address of the resource slot's user data in the
 * session's copy of the slot: the same address in every call. */
typedef void (*p2p_stream_progress_cb)(const unsigned char* resource_id,
                                       unsigned char resource_id_length, const char* sender_id,
                                       const char* cache_path, uint32_t reserved,
                                       uint32_t available, void** user_slot);
typedef void (*p2p_stream_finished_cb)(const unsigned char* resource_id,
                                       unsigned char resource_id_length, const char* peer_id,
                                       const char* cache_path, unsigned char result,
                                       void** user_slot);
typedef void (*p2p_stream_destroy_cb)(const unsigned char* resource_id,
                                      unsigned char resource_id_length, const char* cache_path,
                                      void** user_slot);

/* Filled by the caller; copied by the library. */
typedef struct {
  unsigned char session_id[P2P_ID_SIZE]; /* not terminated */
  p2p_stream_finished_cb finished;
  p2p_stream_progress_cb progress;
  p2p_stream_destroy_cb destroy;
  p2p_resource_slot resource;
  char cache_path[P2P_CACHE_PATH_SIZE]; /* UTF-8, terminated */
  uint32_t total_size;
  p2p_peer_slot peers[P2P_MAX_PEERS];
  uint32_t peer_count;
} p2p_stream_record;

/* Creates the stream session, truncates its cache file and posts its
 * transfer. 0 when a stream with the same resource id exists or the file
 * cannot be opened. */
int p2p_start_stream(p2p_context* ctx, const p2p_stream_record* record);
/* Gives a failed stream a new transfer (the record's session id and peers)
 * that continues after the bytes received without a gap. 0 when no such
 * stream exists or it has not failed. */
int p2p_retry_stream(p2p_context* ctx, const p2p_stream_record* record);
/* Ends the stream: waiting readers send what they can and close. The
 * transfer is left alone (p2p_terminate_session ends it). 1 when a stream
 * existed. */
int p2p_stop_stream(p2p_context* ctx, const unsigned char* resource_id,
                    unsigned char resource_id_length);
/* The same for the stream whose resource slot carries `user_data` only: a
 * newer stream of the same resource id, started after this one was
 * stopped, is left alone. */
int p2p_stop_stream_of(p2p_context* ctx, const unsigned char* resource_id,
                       unsigned char resource_id_length, const void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_STREAM_H_ */
