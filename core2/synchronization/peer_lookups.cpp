// The device-list lookups of the synchronization manager: they ask the web
// service (through the account manager), so they live beside the merge,
// which reaches the web service too.
#include <map>
#include <string>
#include <vector>

#include "communication/account_manager.h"
#include "communication/peer_requests.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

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

void on_online_peers(int code, const std::string& account, const std::string&, int, int,
                     const std::vector<peer_info>& peers) {
  if (code == 0) {
    std::vector<std::string> ids;
    ids.reserve(peers.size());
    for (const peer_info& peer : peers) ids.push_back(peer.user_id);
    synchronization_manager::instance().update_online_devices(ids);
    account_manager::instance().request_devices(&on_device_list);
  } else if (code == account_manager::no_reply) {
    write_error_log("synchronization_manager::get_online_peers internal error");
  } else {
    // An error reply carries its message where the account name would be.
    write_error_log("synchronization_manager::get_online_peers: error = %i, message = %s", code,
                    account.c_str());
  }
}

}  // namespace

void synchronization_manager::request_online_peers() {
  account_manager::instance().request_online_peers(&on_online_peers);
}

}  // namespace core2
