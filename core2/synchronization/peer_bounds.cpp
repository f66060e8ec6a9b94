/*
 * Pure checks on text, device names and store types received from a peer, each judging one value
 * by itself.
 */
#include "synchronization/peer_bounds.h"

#include "dbschema/sync_point.h"
#include "utils/utf8.h"

namespace core2 {

const char* peer_text_refusal(const std::string& text) {
  // Exactly 4096 bytes pass, 4097 don't; testing size first keeps the scans below bounded.
  if (text.size() > kPeerTextMax) return "longer than 4096 bytes";
  // A zero byte is valid UTF-8, so it needs its own search.
  if (text.find('\0') != std::string::npos ||
      !utf8_is_valid(text.data(), text.data() + text.size()))
    return "not UTF-8 text";
  return nullptr;
}

bool well_formed_sync_point_name(const std::string& name) {
  if (name.empty() || name.size() > kPeerNameMax) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool known_sync_point_type(std::int64_t type) {
  return type == sync_point::type_unknown_store || type == sync_point::type_library;
}

}  // namespace core2
