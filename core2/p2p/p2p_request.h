// core2::p2p_request: one peer-to-peer request as the sync commands build
// it for p2p_manager::post_request: the web service's p2p session id, the
// resources to fetch and the peers to ask, in the library's own slot
// records (p2p.h). The manager copies at most 4 of each, the first ones.
// The resource ids are built by resource_ids.h.
//
// Threads: a plain value; one thread at a time.
#ifndef HARMOVANTA_CORE2_P2P_P2P_REQUEST_H_
#define HARMOVANTA_CORE2_P2P_P2P_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "p2p.h"

namespace core2 {

class p2p_request {
 public:
  virtual ~p2p_request() = default;

  std::string session_id;  // 32 characters
  std::vector<p2p_resource_slot> resources;
  std::vector<p2p_peer_slot> peers;
  std::string note;  // carried for the builder; the manager does not read it
};

// A stream of one song (p2p_manager::post_request for streams): the first
// resource is the song's ("s*si<server id>*h<hash>") and its user data the
// stream's p2p_stream_data; the bytes go to `cache_path` (UTF-8), which
// the local streaming server reads while they arrive.
class streaming_request : public p2p_request {
 public:
  std::string cache_path;
  std::uint32_t total_size = 0;
};

// A resource slot for `id` (cut at 255 bytes) from `start_offset`, whose
// saver calls carry `user_data`.
p2p_resource_slot make_resource_slot(const std::string& id, std::uint32_t start_offset = 0,
                                     void* user_data = nullptr);
// The library's session id field: the first 32 bytes, zero-padded.
void copy_session_id(const std::string& session_id, unsigned char out[P2P_ID_SIZE]);
// The id text of a slot.
std::string resource_id_of(const p2p_resource_slot& slot);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_REQUEST_H_
