/*
 * Turns a peers reply into one peer-to-peer request that receives a database file from each chosen
 * device. Each command's execute first asks allowed, then picks its peers and passes them to ask
 * with the kind of record and the function that builds the resource id. ask leaves out devices
 * with a transfer in flight, counts a session for each one it will ask, and hands the saver
 * records to the peer-to-peer manager, or takes the sessions back when the post is refused.
 */
#include "sync_lookups/sync_commands.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include <boost/filesystem.hpp>

#include "async_queue/command_table.h"
#include "core/clock_correction.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "orm/sqlite3stmt.h"
#include "p2p/p2p_manager.h"
#include "p2p/p2p_request.h"
#include "p2p/p2p_request_data.h"
#include "p2p/resource_ids.h"
#include "synchronization/diff_db_command.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

// The last change-log id of `user_id` that this device has merged; 0 when
// it has no sync point for the device.
std::int64_t last_merged_position(const std::string& user_id) {
  orm::sqlite3stmt stmt(dbo_manager::instance().dbo().db(),
                        "SELECT sp_last_sync_remote FROM sync_points WHERE sp_name = ?");
  stmt.bind_string(1, user_id);
  if (stmt.step() != SQLITE_ROW) return 0;
  return stmt.column_int64(0);
}

std::string two_way_id(const peer_info& peer) {
  return database_resource_id(last_merged_position(peer.user_id), true);
}

std::string pull_id(const peer_info& peer) {
  return database_resource_id(last_merged_position(peer.user_id), false);
}

std::string push_id(const peer_info&) { return push_resource_id(); }

}  // namespace

p2p_peer_slot peer_slot_of(const peer_info& peer) {
  p2p_peer_slot slot;
  // Leaves unused local addresses and the rest of a short id as zeros; take_devices copies the
  // whole id array.
  std::memset(&slot, 0, sizeof slot);
  slot.public_ip = peer.public_address;
  slot.public_port = peer.public_port;
  const std::size_t locals =
      std::min<std::size_t>(peer.private_addresses.size(), P2P_MAX_LOCAL_ADDRESSES);
  for (std::size_t i = 0; i < locals; ++i) slot.local_ips[i] = peer.private_addresses[i];
  slot.private_port = peer.private_port;
  // An id longer than P2P_ID_SIZE is cut and then has no ending zero, so the field must be read by
  // its size and not as a C string.
  std::memcpy(slot.hole_punch_id, peer.user_id.data(),
              std::min<std::size_t>(peer.user_id.size(), P2P_ID_SIZE));
  return slot;
}

std::string received_database_path(const std::string& user_id) {
  const boost::filesystem::path folder =
      settings_store::instance().get_string(settings_keys::p2p_path);
  const std::string stem = safe_file_name_part(user_id) + "_" +
                           std::to_string(static_cast<long long>(std::time(nullptr)));
  // Two transfers in the same second from peers whose ids look alike once
  // cleaned must not write into one file.
  std::string path = (folder / (stem + ".db")).string();
  // Looks only at files on disk and creates none. With a_10.db present the next try is a_10-1.db;
  // names chosen within one round are kept apart by ask.
  for (int n = 1; boost::filesystem::exists(path) && n < 1000; ++n)
    path = (folder / (stem + "-" + std::to_string(n) + ".db")).string();
  return path;
}

database_sync_command::database_sync_command(discardable_kind kind, peers_response* reply,
                                             int db_id)
    : discardable_command(kind, db_id), _reply(reply) {}

bool database_sync_command::allowed() {
  write_log("%s", name());
  synchronization_manager& sync = synchronization_manager::instance();
  // A peers reply measures the time; without one that did, this device's
  // stamps are not merged with a peer's.
  const bool confirmed = clock_correction::confirmed();
  // is_sync_allowed is asked only once the time is confirmed. A refused round is not lost: the
  // timer is armed below with the command's own flag.
  if (confirmed && sync.is_sync_allowed()) return true;
  if (!confirmed) write_log("%s: the device's time is not confirmed yet, the round waits", name());
  sync.start_timer(timer_flag(), 0);
  return false;
}

void database_sync_command::ask(const std::vector<const peer_info*>& peers, int kind,
                                std::string (*resource_id)(const peer_info& peer)) {
  if (peers.empty()) return;
  synchronization_manager& sync = synchronization_manager::instance();
  p2p_request request;
  request.session_id = _reply->p2p_session_id;
  // These own the saver records until the post is accepted, so that an earlier return frees them.
  std::vector<std::unique_ptr<saver_data>> records;
  std::set<std::string> paths;
  bool left_any = false;
  for (const peer_info* peer : peers) {
    if (sync.has_sync_session_with(peer->user_id)) {
      write_log("%s: a transfer with %s is in flight; it is left to that one", name(),
                peer->user_id.c_str());
      left_busy(peer->user_id);
      left_any = true;
      continue;
    }
    // This goes on to the next peer instead of leaving the loop, because a busy device further
    // down still has to reach left_busy.
    if (request.peers.size() == P2P_MAX_PEERS) {
      write_log("%s: only %d peers are asked, %s is left for the next round", name(), P2P_MAX_PEERS,
                peer->user_id.c_str());
      continue;
    }
    std::string path = received_database_path(peer->user_id);
    // received_database_path cannot see names chosen in this round whose files do not exist yet.
    // If a_10.db is taken, the last three characters are cut and a_10-1.db is tried, then
    // a_10-1-2.db, since each try builds on the one before.
    for (int n = 1; paths.count(path) != 0; ++n)
      path = path.substr(0, path.size() - 3) + "-" + std::to_string(n) + ".db";
    paths.insert(path);
    records.emplace_back(new saver_data(path, kind, peer->user_id));
    // The raw pointer stays valid while the vector grows, because the record itself does not move.
    // Resource and peer are pushed together, so equal indexes belong together.
    request.resources.push_back(make_resource_slot(resource_id(*peer), 0, records.back().get()));
    request.peers.push_back(peer_slot_of(*peer));
  }
  // Tried again later for the devices left to their transfers.
  if (left_any) sync.start_timer(timer_flag(), 0);
  if (records.empty()) return;
  // Counted before the post: the transfer may end on the service thread
  // before post_request returns.
  for (const auto& record : records) sync.begin_sync_session(record->peer_user_id);
  if (p2p_manager::instance().post_request(request)) {
    // The records belong to the service now; its saver-finished callbacks
    // delete them and end the sessions.
    for (auto& record : records) record.release();
    return;
  }
  // Without this the devices would still count as busy and the next round would leave them out.
  // The records are freed on return.
  for (const auto& record : records) sync.end_sync_session(record->peer_user_id);
}

start_sync_command::start_sync_command(peers_response* reply, int db_id)
    : database_sync_command(command_table::start_sync, reply, db_id) {}

void start_sync_command::execute() {
  if (!allowed()) return;
  // The pointers lead into the reply's own list, so the reply has to stay alive and unchanged
  // until ask returns.
  std::vector<const peer_info*> peers;
  for (const peer_info& peer : _reply->peers) peers.push_back(&peer);
  ask(peers, kind_two_way, &two_way_id);
}

sync_from_command::sync_from_command(peers_response* reply, int db_id)
    : database_sync_command(command_table::sync_from, reply, db_id) {}

void sync_from_command::execute() {
  if (!allowed()) return;
  std::vector<const peer_info*> peers;
  for (const peer_info& peer : _reply->peers) peers.push_back(&peer);
  ask(peers, kind_push, &push_id);
}

void sync_with_command::left_busy(const std::string& user_id) {
  // Queued again: the timer this round re-arms fetches from it once its
  // transfer is over.
  synchronization_manager::instance().add_sync_with_peer(user_id);
}

sync_with_command::sync_with_command(peers_response* reply, int db_id)
    : database_sync_command(command_table::sync_with, reply, db_id) {}

void sync_with_command::execute() {
  if (!allowed()) return;
  std::vector<std::string> wanted;
  // Taken only after allowed has agreed, so a refused round leaves the wanted devices for the next
  // one.
  synchronization_manager::instance().take_sync_with_peers(wanted);
  if (wanted.empty()) return;
  const std::set<std::string> ids(wanted.begin(), wanted.end());
  // Each device once, ordered by its id.
  std::map<std::string, const peer_info*> selected;
  // A wanted device that is not in the reply is not asked in this round; of two entries with the
  // same id the first is kept.
  for (const peer_info& peer : _reply->peers)
    if (ids.count(peer.user_id) != 0) selected.emplace(peer.user_id, &peer);
  std::vector<const peer_info*> peers;
  for (const auto& entry : selected) peers.push_back(entry.second);
  ask(peers, kind_pull, &pull_id);
}

}  // namespace core2
