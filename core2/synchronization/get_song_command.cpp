/*
 * Two queued commands act on a peer lookup: each holds the lookup's reply and the record of the
 * song it was made for, and passes its outcome to the synchronization manager. The get command
 * first checks the library, since the song may have changed while the command waited, and reports
 * 0 when nothing is left to fetch or -1 when the fetch can't be done. The stream command skips
 * that check and reports only -1. With an empty peer list, both can return without reporting.
 */
#include "synchronization/get_song_command.h"

#include <cstdlib>

#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "orm/sqlite3stmt.h"
#include "p2p/p2p_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

struct song_row {
  bool found = false;
  std::int64_t song_id = 0;
  bool remote = false;  // it has a sync point
};

// Matches on server id and content hash together. The hash arrives as decimal text and is bound as
// an integer; text with no leading number becomes 0. A row with song_id 7 and a null song_sp_id
// gives found true, remote false.
song_row find_song(const std::string& server_id, const std::string& hash_text) {
  song_row out;
  orm::sqlite3stmt stmt(dbo_manager::instance().dbo().db(),
                        "SELECT song_id, song_sp_id FROM songs WHERE song_server_id = ?1 AND "
                        "song_content_hash = ?2");
  stmt.bind_string(1, server_id);
  stmt.bind_int64(2, std::strtoll(hash_text.c_str(), nullptr, 10));
  if (stmt.step() != SQLITE_ROW) return out;
  out.found = true;
  out.song_id = stmt.column_int64(0);
  out.remote = stmt.column_type(1) != SQLITE_NULL;
  return out;
}

}  // namespace

get_song_command::get_song_command(peers_response* reply,
                                   const synchronization_manager::peer_lookup_record& record)
    : sequential_command(didDefault, command_table::get_song), _reply(reply), _record(record) {}

void get_song_command::execute() {
  synchronization_manager& sync = synchronization_manager::instance();
  const song_row row = find_song(_record.server_id, _record.hash_text);
  if (!row.found || !row.remote) {
    // Gone or local by now: either way nothing is left to fetch. The
    // outcome names the queued song, so the download list drops it.
    write_log("trying to download local song with id = %lli, return succsess",
              static_cast<long long>(row.found ? row.song_id : _record.song_id));
    sync.notify_get_song(0, _record.song_id, false);
    return;
  }
  // Tested after the library lookup, so a song that is already local is reported as done even when
  // no peer was found.
  if (_reply->peers.empty()) return;
  if (!p2p_manager::instance().is_running()) {
    write_error_log("get_song_command::execute: no peer-to-peer service for %s",
                    song_resource_id(_record.server_id, _record.hash_text).c_str());
    sync.notify_get_song(-1, _record.song_id, false);
    return;
  }
  // The service runs only once the peer-to-peer library is linked in; its
  // song transfers come with it.
  write_error_log("get_song_command::execute: peer-to-peer song transfers are not available");
  sync.notify_get_song(-1, _record.song_id, false);
}

stream_song_command::stream_song_command(peers_response* reply,
                                         const synchronization_manager::peer_lookup_record& record)
    : discardable_command(command_table::stream_song, didDefault), _reply(reply), _record(record) {}

void stream_song_command::execute() {
  if (_reply->peers.empty()) return;
  write_error_log("stream_song_command::execute: no peer-to-peer stream for %s",
                  song_resource_id(_record.server_id, _record.hash_text).c_str());
  stream_data data;
  // Only the song id is filled in; the event id travels beside the data as its own argument.
  data.song_id = _record.song_id;
  synchronization_manager::instance().notify_stream(-1, data, _record.event_id);
}

}  // namespace core2
