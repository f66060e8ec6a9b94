// Records that the synchronization manager's signals carry: a prepared peer
// stream, the account's devices and the resource id of a song transfer.
//
// Plain values, copied freely across threads.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_TYPES_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "p2p/resource_ids.h"

namespace core2 {

// A song streamed from another device: the local streaming address, the
// peer transfer's resource id and the song's row id.
struct stream_data {
  std::string url;
  std::string resource_id;
  std::int64_t song_id = 0;
};

// One device of the user's account.
struct device_info_t {
  std::string device_id;    // the device's user id on the web service
  std::string device_name;  // UTF-8
  bool online = false;      // listed in the last peers reply
  bool syncing = false;     // a database sync with it runs
};

// The account's devices in device-id order.
using devices_info_t = std::vector<device_info_t>;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_TYPES_H_
