// core2::get_song_command: fetches one remote song for the download list
// once a peers reply listed the devices online. It runs on the async-queue
// worker, reads the song's row by server id and content hash, and reports
// through get_song_finished: 0 when the song is local by now (or has no
// row: reported for the queued song). A remote song is asked of every peer
// of the reply ("s*si<server id>*h<hash>", at most 4 peers) into
// "<server id>.song" in the p2p_path folder; the saver's callbacks report
// its outcome. While the download list is paused nothing is asked: the
// song is reported terminated (20). When the request cannot be posted (no peer-to-peer service)
// the song is reported with -1, so that the download list moves it to the
// back instead of waiting for an outcome that never comes.
//
// core2::stream_song_command does the same for the player's stream: the
// song's resource, with its p2p_stream_data (cache file, size, ids and the
// player's event), to every peer of the reply at once through
// p2p_manager's streaming post, which starts the player on the local
// streaming server's URL; a stream that cannot start is reported failed
// (-1) on the stream signal. A newer stream request that replaces one still
// waiting here answers the replaced one as a stream the user left (-2)
// when it runs, so that every request of the player's is answered once.
//
// Threads: made by the peer-lookup reply handlers, run by the async-queue
// worker.
#ifndef HARMOVANTA_CORE2_SYNC_LOOKUPS_GET_SONG_COMMAND_H_
#define HARMOVANTA_CORE2_SYNC_LOOKUPS_GET_SONG_COMMAND_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "async_queue/command.h"
#include "synchronization/synchronization_manager.h"
#include "web_lookups/peer_requests.h"

namespace core2 {

class get_song_command : public sequential_command {
 public:
  // Owns `reply`.
  get_song_command(peers_response* reply,
                   const synchronization_manager::peer_lookup_record& record);
  void execute() override;

 private:
  std::unique_ptr<peers_response> _reply;
  synchronization_manager::peer_lookup_record _record;
};

class stream_song_command : public discardable_command {
 public:
  // Owns `reply`.
  stream_song_command(peers_response* reply,
                      const synchronization_manager::peer_lookup_record& record);
  void execute() override;
  void on_discard(discardable_command* replacement) override;

 private:
  std::unique_ptr<peers_response> _reply;
  synchronization_manager::peer_lookup_record _record;
  // The requests this one replaced before they ran, answered as it runs
  // (on_discard holds the queue's lock).
  std::vector<synchronization_manager::peer_lookup_record> _replaced;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_LOOKUPS_GET_SONG_COMMAND_H_
