// The peer-to-peer library's callbacks for library sync, both roles of a
// transfer:
//
// Serving side. `feeder` answers a peer's resource id block by block:
//   "d*sp<N>"  a database diff after change-log id N: the first request
//              queues the diff command (diff_db_command.h) and waits (the
//              feeding status bit is on); once the command resumes the
//              session, the blocks come from the diff file
//   "rd"       the peer wants this device to pull its changes: the peer is
//              queued for a sync-with round (add_sync_with_peer); alone, the
//              session then ends ("resource not found")
//   "s*si<server id>*h<content hash>"  a song file of the library (only
//              songs held here as local files)
// Anything else ends the session. Every value of the id is checked: N only
// as decimal digits, the server id only as a bound SQL value. The files
// served are the diff files this device wrote into the p2p_path folder and
// the library's own song files.
// `feeder_finished` ends the serving side's record: the diff file is
// removed, the diff command cancelled (or told to clean up after itself),
// the download list resumed and the feeding status cleared when the
// record had taken them.
//
// Requesting side. `saver` writes each block at its offset into the
// record's file; the first block of a database marks the sync running.
// `saver_finished` queues the merge (kinds 2 and 3) or the received song
// (kind 6) on success; on failure it reports the code (10 resource not
// available, 20 terminated, -1 error) and re-arms the sync timer after an
// error, and removes the partial file. Each database transfer's end gives
// its sync session back. The record is deleted.
//
// register_sync_transfers hands the four callbacks to the peer-to-peer
// manager; the core facade calls it before the service starts.
//
// Threads: the callbacks run on the library's service loop thread.
#ifndef HARMOVANTA_CORE2_SYNC_TRANSFERS_SYNC_TRANSFERS_H_
#define HARMOVANTA_CORE2_SYNC_TRANSFERS_SYNC_TRANSFERS_H_

#include <cstdint>
#include <string>

namespace core2 {

class feeder_data;

void register_sync_transfers();

unsigned char feeder(const unsigned char* resource_id, unsigned char resource_id_length,
                     const unsigned char* session_id, const char* requester_id,
                     unsigned char* buffer, std::uint32_t offset, std::uint32_t length,
                     std::uint32_t* count, void** slot);
void feeder_finished(const unsigned char* resource_id, unsigned char resource_id_length,
                     const unsigned char* session_id, const char* requester_id, void** slot);
void saver(const unsigned char* resource_id, unsigned char resource_id_length,
           const char* sender_id, const unsigned char* data, std::uint32_t offset,
           std::uint32_t length, void* user_data);
void saver_finished(const unsigned char* resource_id, unsigned char resource_id_length,
                    const char* peer_id, unsigned char result, void* user_data);

// The library file of the local song with `server_id` whose content hash
// is `hash_text` (any hash when empty) into `record` (kind 6); false when
// there is none.
bool feed_song(const std::string& server_id, const std::string& hash_text, feeder_data& record);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_TRANSFERS_SYNC_TRANSFERS_H_
