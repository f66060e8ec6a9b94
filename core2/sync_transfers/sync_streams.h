// The player's streams of songs that another device holds, between the
// peer-to-peer manager and the rest of the core: register_sync_streams
// gives p2p_manager the calls through which its streams report.
//
//   started   the stream signal with 1 and the player's stream data (the
//             local streaming server's URL, the resource id, the song id),
//             then `play` with them: the player plays while it arrives;
//   progress  the stream state (bytes received without a gap) and the
//             stream progress (song id, total size, received), which the
//             seek bar draws as its received stripes;
//   ended     0: the cache file becomes the song's local file
//             (add_song_command, streamed) and the download list is
//             refreshed; any code is then sent on the stream signal;
//   lookup    a fresh get_account_online_peers for another attempt. Each
//             look-up's reply is bound to the resource id it was made
//             for, so replies may come back in any order: peers give the
//             stream a new session (p2p_manager::post_retry_request), no
//             peer gives it up, a failure asks again a limited number of
//             times (p2p_manager::retry_lookup_failed).
//
// The core facade calls register_sync_streams once, with the player's
// play_stream, before the peer-to-peer service starts.
//
// Threads: the calls run on the threads p2p_manager names; the look-up
// replies on a communication worker.
#ifndef HARMOVANTA_CORE2_SYNC_TRANSFERS_SYNC_STREAMS_H_
#define HARMOVANTA_CORE2_SYNC_TRANSFERS_SYNC_STREAMS_H_

#include <functional>
#include <string>

#include "synchronization/sync_types.h"

namespace core2 {

class json_response;
class json_error;

using play_stream_call = std::function<void(const stream_data& data, unsigned event_id)>;

void register_sync_streams(play_stream_call play);

// The reply of a retry's look-up for the stream `resource_id`.
void retry_stream_callback(const std::string& resource_id, json_response* response,
                           json_error* error, bool& keep);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_TRANSFERS_SYNC_STREAMS_H_
