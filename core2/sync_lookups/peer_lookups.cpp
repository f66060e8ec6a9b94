/*
 * Sends the synchronization manager's peer lookups to the web service and routes the replies. The
 * functions that register_peer_lookups gives the manager build requests, and the flag or song
 * record a reply needs is bound into its handler, so lookups share no state here. The sync, song
 * and stream handlers go the same way: the reply's devices are marked online, a reply with peers
 * passes to a command on the async queue, and an empty reply, an error or no reply is reported to
 * the manager.
 */
#include "sync_lookups/peer_lookups.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "account/account_manager.h"
#include "async_queue/async_queue.h"
#include "json_rpc/reassign_command.h"
#include "p2p/p2p_manager.h"
#include "sync_lookups/get_song_command.h"
#include "sync_lookups/sync_commands.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"
#include "web_lookups/peer_requests.h"

namespace core2 {
namespace {

using record = synchronization_manager::peer_lookup_record;

// The online devices of a reply: marks them (and asks for the device names),
// and tells the peer-to-peer service which devices and addresses the
// service named, whose PONGs it lets through a spoofed flood.
void take_devices(const peers_response& reply) {
  std::vector<std::string> ids;
  std::vector<p2p_known_peer> known;
  ids.reserve(reply.peers.size());
  for (const peer_info& peer : reply.peers) {
    ids.push_back(peer.user_id);
    // peer_slot_of pads a short id with zeros and cuts a long one to P2P_ID_SIZE, so the
    // fixed-size copy below never reads past the user id.
    const p2p_peer_slot slot = peer_slot_of(peer);
    p2p_known_peer device;
    std::memcpy(device.hole_punch_id, slot.hole_punch_id, P2P_ID_SIZE);
    device.public_ip = slot.public_ip;
    std::memcpy(device.local_ips, slot.local_ips, sizeof device.local_ips);
    known.push_back(device);
  }
  // Both lists are passed on even when the reply names no device; only the queue refresh needs at
  // least one.
  p2p_manager::instance().set_known_peers(known);
  synchronization_manager::instance().update_online_devices(ids);
  // A finished or halted download queue is rebuilt: the devices online
  // now may hold what it still lacks.
  if (!ids.empty()) download_list::instance().refresh_if_idle();
}

void on_device_list(int code, const std::map<std::string, std::string>& names,
                    const std::string& text) {
  if (code == 0) {
    synchronization_manager::instance().update_device_list(names);
  } else if (code == account_manager::no_reply) {
    write_error_log("synchronization_manager::get_device_list internal error");
  } else {
    write_error_log("synchronization_manager::get_device_list: error = %i, message = %s", code,
                    text.c_str());
  }
}

// The reply of request_online_peers and of the poll.
void on_online_peers(json_response* response, json_error* error, bool& /*keep*/) {
  // The reply is only read here, so keep is left alone. A null response makes the cast give null
  // and falls through to the other branches, as in the handlers below.
  if (auto* reply = dynamic_cast<peers_response*>(response)) {
    take_devices(*reply);
  } else if (error != nullptr) {
    write_error_log("synchronization_manager::get_online_peers: error = %i, message = %s",
                    error->code(), error->message().c_str());
  } else {
    write_error_log("synchronization_manager::get_online_peers internal error");
  }
}

}  // namespace

void on_sync_peers(int flag, json_response* response, json_error* error, bool& keep) {
  static const char* const kNames[] = {"", "sync_with_peers", "request_sync_from_peers",
                                       "get_account_online_peers"};
  // kNames is indexed without a check, so flag has to be 0 to 3; ask_peers binds only 1 to 3.
  const char* name = kNames[flag];
  synchronization_manager& sync = synchronization_manager::instance();
  if (auto* reply = dynamic_cast<peers_response*>(response)) {
    // Has to come before the command is queued: from then on the command owns the reply and the
    // worker may run it at any moment.
    take_devices(*reply);
    if (reply->peers.empty()) {
      sync.notify_p2p(1);
      return;
    }
    keep = false;  // the command owns the reply from here on
    async_queue& queue = async_queue::instance();
    if (flag == 1)
      queue.add_discardable(new sync_with_command(reply));
    else if (flag == 2)
      queue.add_discardable(new sync_from_command(reply));
    else
      queue.add_discardable(new start_sync_command(reply));
  } else if (error != nullptr) {
    sync.notify_p2p(error->code());
    write_error_log("%s: message = %s", name, error->message().c_str());
    sync.start_timer(flag, 0);
  } else {
    sync.notify_p2p(-6);
    write_error_log("%s internal error", name);
    sync.start_timer(flag, 0);
  }
}

namespace {

// Each path leads to an outcome for the song: -1 without peers, the service's error code, or -6
// when neither reply nor error came. With peers the report is left to get_song_command.
void on_song_peers(const record& song, json_response* response, json_error* error, bool& keep) {
  synchronization_manager& sync = synchronization_manager::instance();
  if (auto* reply = dynamic_cast<peers_response*>(response)) {
    take_devices(*reply);
    if (reply->peers.empty()) {
      sync.notify_get_song(-1, song.song_id, false);
      return;
    }
    keep = false;  // the command owns the reply from here on
    // Sequential, as each song needs its own download; a discardable command, as used for streams,
    // can be replaced by a newer one while it waits.
    async_queue::instance().add_sequential(new get_song_command(reply, song));
  } else if (error != nullptr) {
    write_error_log("get_song_peers: message = %s", error->message().c_str());
    sync.notify_get_song(error->code(), song.song_id, false);
  } else {
    write_error_log("get_song_peers internal error");
    sync.notify_get_song(-6, song.song_id, false);
  }
}

void on_stream_peers(const record& stream, json_response* response, json_error* error, bool& keep) {
  synchronization_manager& sync = synchronization_manager::instance();
  stream_data data;
  data.song_id = stream.song_id;
  if (auto* reply = dynamic_cast<peers_response*>(response)) {
    take_devices(*reply);
    if (reply->peers.empty()) {
      sync.notify_stream(-1, data, stream.event_id);
      return;
    }
    write_log("synchronization_manager::get_song_peers_stream: request stream 2");
    keep = false;
    // A newer stream may replace one still waiting; stream_song_command::on_discard then takes
    // over the old record, so that its event is answered too.
    async_queue::instance().add_discardable(new stream_song_command(reply, stream));
  } else if (error != nullptr) {
    write_error_log("get_song_peers_stream: message = %s", error->message().c_str());
    sync.notify_stream(error->code(), data, stream.event_id);
  } else {
    write_error_log("get_song_peers_stream internal error");
    sync.notify_stream(-6, data, stream.event_id);
  }
}

get_account_online_peers_request* peers_request(const json_request_base::handler& done,
                                                bool initiate_p2p) {
  auto* request = new get_account_online_peers_request(done, &on_reassign);
  request->initiate_p2p = initiate_p2p;
  return request;
}

void ask_peers(int flag, bool initiate_p2p) {
  using namespace boost::placeholders;
  json_request_base::handler done;
  // Any other flag gets the plain handler, which marks devices but starts no sync; the check also
  // keeps the index into kNames within bounds.
  if (flag >= 1 && flag <= 3)
    done = boost::bind(&on_sync_peers, flag, _1, _2, _3);
  else
    done = &on_online_peers;
  communication_manager::instance().post(peers_request(done, initiate_p2p));
}

void ask_song_peers(const record& song) {
  using namespace boost::placeholders;
  // boost::bind stores a copy of the record, so the handler does not depend on the caller's object
  // when the reply comes later.
  communication_manager::instance().post(
      peers_request(boost::bind(&on_song_peers, song, _1, _2, _3), true));
}

// A stream's lookup runs at once on the calling thread: the player learns
// its outcome before the call returns.
void ask_stream_peers(const record& stream) {
  using namespace boost::placeholders;
  // Only the lookup is finished on return: a failure or an empty reply has been signalled, while
  // with peers the stream command has merely been queued.
  communication_manager::instance().process_now(
      peers_request(boost::bind(&on_stream_peers, stream, _1, _2, _3), true));
}

void ask_device_list() { account_manager::instance().request_devices(&on_device_list); }

}  // namespace

void register_peer_lookups() {
  synchronization_manager::lookup_calls calls;
  calls.peers = &ask_peers;
  calls.device_list = &ask_device_list;
  calls.song = &ask_song_peers;
  calls.stream = &ask_stream_peers;
  synchronization_manager::instance().set_lookup_calls(std::move(calls));
}

}  // namespace core2
