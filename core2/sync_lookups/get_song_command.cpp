#include "sync_lookups/get_song_command.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <boost/filesystem.hpp>

#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "orm/sqlite3stmt.h"
#include "p2p/p2p_manager.h"
#include "p2p/p2p_request.h"
#include "p2p/p2p_request_data.h"
#include "p2p/p2p_stream_data.h"
#include "p2p/resource_ids.h"
#include "sync_lookups/sync_commands.h"
#include "synchronization/diff_db_command.h"
#include "synchronization/download_list.h"
#include "utils/log.h"

namespace core2 {
namespace {

struct song_row {
  bool found = false;
  std::int64_t song_id = 0;
  bool remote = false;  // it has a sync point
};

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
  if (_reply->peers.empty()) return;
  if (!download_list::instance().is_active()) {
    // Paused while its peers were looked up (a stream, a database sync):
    // the pause found no transfer to end, so none starts now. Reported as
    // terminated, the song goes to the back and waits for the resume.
    write_log("get_song_command::execute: downloads paused, song = %lli",
              static_cast<long long>(_record.song_id));
    sync.notify_get_song(20, _record.song_id, false);
    return;
  }
  // The song's file from every peer of the reply that may hold it, into
  // "<server id>.song" in the p2p_path folder.
  const std::string rid = song_resource_id(_record.server_id, _record.hash_text);
  p2p_request request;
  request.session_id = _reply->p2p_session_id;
  request.note = rid;
  const boost::filesystem::path folder =
      settings_store::instance().get_string(settings_keys::p2p_path);
  std::unique_ptr<save_song_data> data(
      new save_song_data((folder / (safe_file_name_part(_record.server_id) + ".song")).string(),
                         _record.server_id, _record.hash_text));
  request.resources.push_back(make_resource_slot(rid, 0, data.get()));
  for (const peer_info& peer : _reply->peers) request.peers.push_back(peer_slot_of(peer));
  if (p2p_manager::instance().post_request(request)) {
    data.release();  // the saver-finished callback deletes it
    return;
  }
  // No callback will come: the download list moves the song to the back.
  sync.notify_get_song(-1, _record.song_id, false);
}

stream_song_command::stream_song_command(peers_response* reply,
                                         const synchronization_manager::peer_lookup_record& record)
    : discardable_command(command_table::stream_song, didDefault), _reply(reply), _record(record) {}

void stream_song_command::on_discard(discardable_command* replacement) {
  auto* newer = dynamic_cast<stream_song_command*>(replacement);
  if (newer == nullptr) return;
  newer->_replaced.push_back(_record);
  newer->_replaced.insert(newer->_replaced.end(), _replaced.begin(), _replaced.end());
}

void stream_song_command::execute() {
  synchronization_manager& sync = synchronization_manager::instance();
  for (const synchronization_manager::peer_lookup_record& left : _replaced) {
    write_log("stream_song_command::execute: the stream of song %lli was left before it began",
              static_cast<long long>(left.song_id));
    stream_data data;
    data.song_id = left.song_id;
    sync.notify_stream(-2, data, left.event_id);
  }
  if (_reply->peers.empty()) return;
  // The song from every peer of the reply into its cache file; the
  // peer-to-peer manager starts the player once the stream runs, and
  // reports a stream it cannot start.
  streaming_request request;
  request.session_id = _reply->p2p_session_id;
  request.cache_path = _record.cache_path;
  request.total_size = static_cast<std::uint32_t>(std::max(0, _record.file_size));
  p2p_stream_data data(_record.cache_path, request.total_size, _record.server_id, _record.hash_text,
                       _record.song_id, _record.event_id);
  request.resources.push_back(
      make_resource_slot(song_resource_id(_record.server_id, _record.hash_text), 0, &data));
  for (const peer_info& peer : _reply->peers) request.peers.push_back(peer_slot_of(peer));
  write_log("stream_song_command::execute: request stream 3");
  p2p_manager::instance().post_request(request);
}

}  // namespace core2
