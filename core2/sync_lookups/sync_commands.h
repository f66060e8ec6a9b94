// The database sync commands: async-queue work items that turn a peers
// reply of the sync timer's lookup into one peer-to-peer request with one
// resource per peer (resource i served by peer i):
//
//   core2::start_sync_command  (timer flag 3)  "d*sp<N>;rd" to every peer,
//                                              saver kind 2
//   core2::sync_from_command   (timer flag 2)  "rd" to every peer, kind 5
//   core2::sync_with_command   (timer flag 1)  "d*sp<N>" to each queued
//                                              sync-with peer that is
//                                              online, kind 3
//
// N is the peer's last change-log id this device has merged
// (sync_points.sp_last_sync_remote; 0 asks for the whole database). Each
// resource's saver record names the file that receives it:
// "<peer id>_<seconds since 1970>.db" in the folder of the setting
// p2p_path, the peer id kept to [A-Za-z0-9_-] (it comes from the network).
//
// A request holds at most 4 resources and 4 peers (the library takes no
// more), so only the first 4 peers are asked; one sync session is counted
// per peer asked and given back at once when the request cannot be posted.
// A peer with a database transfer in flight (a device that has gone and
// is still being punched for, say) is left to that transfer: the others
// are asked at once, and the timer is re-armed with the command's flag
// for the ones left (sync with queues them again). When sync is not
// allowed the command re-arms the timer with its flag.
//
// Each command owns the reply it was given and deletes it, also when the
// queue discards it unrun.
//
// Threads: made by the lookup reply handlers, run by the async queue's
// worker.
#ifndef HARMOVANTA_CORE2_SYNC_LOOKUPS_SYNC_COMMANDS_H_
#define HARMOVANTA_CORE2_SYNC_LOOKUPS_SYNC_COMMANDS_H_

#include <memory>
#include <string>
#include <vector>

#include "async_queue/command.h"
#include "p2p.h"
#include "web_lookups/peer_requests.h"

namespace core2 {

// The library's peer slot of one peer of a reply: the address and port
// numbers stored unchanged (they hold network-order bytes), the first 4
// private addresses, the first 32 bytes of the user id, zero-padded.
p2p_peer_slot peer_slot_of(const peer_info& peer);

// The file that receives the database of peer `user_id` now.
std::string received_database_path(const std::string& user_id);

// What the three commands share: the reply, and the request they build.
class database_sync_command : public discardable_command {
 public:
  database_sync_command(discardable_kind kind, peers_response* reply, int db_id);

 protected:
  // The flag a blocked command re-arms the timer with.
  virtual int timer_flag() const = 0;
  // The log line of execute.
  virtual const char* name() const = 0;
  // Asks `peers` (at most 4 are taken) with resource ids from `resource_id`
  // and saver records of `kind`; counts the sessions; posts.
  void ask(const std::vector<const peer_info*>& peers, int kind,
           std::string (*resource_id)(const peer_info& peer));
  // False (and the timer re-armed) when sync is not allowed.
  bool allowed();
  // A peer left to its transfer in flight (sync with queues it again).
  virtual void left_busy(const std::string& /*user_id*/) {}

  std::unique_ptr<peers_response> _reply;
};

class start_sync_command : public database_sync_command {
 public:
  explicit start_sync_command(peers_response* reply, int db_id = didDefault);
  void execute() override;

 protected:
  int timer_flag() const override { return 3; }
  const char* name() const override { return "start_sync_command::execute"; }
};

class sync_from_command : public database_sync_command {
 public:
  explicit sync_from_command(peers_response* reply, int db_id = didDefault);
  void execute() override;

 protected:
  int timer_flag() const override { return 2; }
  const char* name() const override { return "sync_from_command::execute"; }
};

class sync_with_command : public database_sync_command {
 public:
  explicit sync_with_command(peers_response* reply, int db_id = didDefault);
  void execute() override;

 protected:
  int timer_flag() const override { return 1; }
  const char* name() const override { return "sync_with_command::execute"; }
  void left_busy(const std::string& user_id) override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_LOOKUPS_SYNC_COMMANDS_H_
