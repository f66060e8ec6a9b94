/*
 * Connects the peer-to-peer manager's stream events to the rest of the library.
 * register_sync_streams() installs four calls: three pass a stream's start, progress and end on to
 * the synchronization manager, and the fourth looks up online peers for a retry. That lookup asks
 * the web service, and retry_stream_callback() returns the answer to the peer-to-peer manager. A
 * stream that ends with code 0 also has its cache file queued to become a local song.
 */
#include "sync_transfers/sync_streams.h"

#include <utility>
#include <vector>

#include <boost/bind/bind.hpp>

#include "async_queue/async_queue.h"
#include "web_lookups/peer_requests.h"
#include "json_rpc/reassign_command.h"
#include "p2p/p2p_manager.h"
#include "sync_lookups/sync_commands.h"
#include "sync_merge/add_song_command.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"

namespace core2 {
namespace {

// Only the song id is taken from `data`; the url and resource id come from the caller.
stream_data player_data(const p2p_stream_data& data, const std::string& resource_id,
                        const std::string& url) {
  stream_data out;
  out.url = url;
  out.resource_id = resource_id;
  out.song_id = data.song_id;
  return out;
}

void ask_retry_peers(const std::string& resource_id) {
  using namespace boost::placeholders;
  // The bind stores its own copy of resource_id, so the callback still has it when the reply
  // arrives after this function has returned.
  auto* request = new get_account_online_peers_request(
      boost::bind(&retry_stream_callback, resource_id, _1, _2, _3), &on_reassign);
  request->initiate_p2p = true;
  communication_manager::instance().post(request);
}

}  // namespace

// Each path ends in one call to the manager: post_retry_request() when peers are online,
// retry_lookup_failed() with true when the reply lists none, and with false when there is no
// usable reply. A null response fails the cast and takes the last path.
void retry_stream_callback(const std::string& resource_id, json_response* response,
                           json_error* error, bool& /*keep*/) {
  p2p_manager& manager = p2p_manager::instance();
  if (auto* reply = dynamic_cast<peers_response*>(response)) {
    std::vector<std::string> online;
    for (const peer_info& peer : reply->peers) online.push_back(peer.user_id);
    // Done before the empty check, so an empty reply also updates the list of online devices.
    synchronization_manager::instance().update_online_devices(online);
    if (reply->peers.empty()) {
      write_log("retry_stream callback: no device online for %s", resource_id.c_str());
      manager.retry_lookup_failed(resource_id, true);
      return;
    }
    write_log("retry_stream callback");
    streaming_request request;
    request.session_id = reply->p2p_session_id;
    request.resources.push_back(make_resource_slot(resource_id));
    for (const peer_info& peer : reply->peers) request.peers.push_back(peer_slot_of(peer));
    manager.post_retry_request(request);
    return;
  }
  if (error != nullptr)
    write_error_log("retry_stream: message = %s", error->message().c_str());
  else
    write_error_log("retry_stream internal error");
  manager.retry_lookup_failed(resource_id, false);
}

// `play` may be empty; listeners are then still notified of the start. The lambda keeps its own
// copy.
void register_sync_streams(play_stream_call play) {
  p2p_manager::stream_calls calls;
  calls.started = [play](const p2p_stream_data& data, const std::string& resource_id,
                         const std::string& url) {
    const stream_data ready = player_data(data, resource_id, url);
    synchronization_manager::instance().notify_stream(1, ready, data.event);
    if (play) play(ready, data.event);
  };
  calls.progress = [](std::int64_t song_id, std::uint32_t total, std::uint32_t received) {
    synchronization_manager& sync = synchronization_manager::instance();
    sync.notify_stream_state(received);
    sync.notify_stream_progress(song_id, total, received);
  };
  calls.ended = [](int code, const p2p_stream_data& data, const std::string& resource_id,
                   const std::string& url) {
    write_log("stream ended: rid = %s, code = %i", resource_id.c_str(), code);
    if (code == 0) {
      // The cache file is the whole song: it becomes the song's own file.
      async_queue::instance().add_sequential(
          new add_song_command(data.cache_path, data.server_id, true, 0));
    }
    // The add_song_command has only been queued, so listeners may hear of the end before the
    // song's row has become local.
    synchronization_manager::instance().notify_stream(code, player_data(data, resource_id, url),
                                                      data.event);
    if (code == 0) refresh_download_list();
  };
  calls.lookup = &ask_retry_peers;
  p2p_manager::instance().set_stream_calls(calls);
}

}  // namespace core2
