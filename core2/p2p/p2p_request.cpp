/*
 * Converts between string ids and the fixed-size fields of the library's records; a slot's stored
 * length, not a terminator, marks where its id ends.
 */
#include "p2p/p2p_request.h"

#include <algorithm>
#include <cstring>

namespace core2 {

p2p_resource_slot make_resource_slot(const std::string& id, std::uint32_t start_offset,
                                     void* user_data) {
  p2p_resource_slot slot{};
  // The cap also lets the length fit its one-byte field: a 300-character id is stored as 255.
  const std::size_t length = std::min<std::size_t>(id.size(), P2P_RESOURCE_ID_MAX);
  std::memcpy(slot.id, id.data(), length);
  slot.id_length = static_cast<unsigned char>(length);
  slot.start_offset = start_offset;
  slot.user_data = user_data;
  return slot;
}

void copy_session_id(const std::string& session_id, unsigned char out[P2P_ID_SIZE]) {
  std::memset(out, 0, P2P_ID_SIZE);
  std::memcpy(out, session_id.data(), std::min<std::size_t>(session_id.size(), P2P_ID_SIZE));
}

std::string resource_id_of(const p2p_resource_slot& slot) {
  return std::string(reinterpret_cast<const char*>(slot.id), slot.id_length);
}

}  // namespace core2
