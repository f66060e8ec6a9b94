#include "synchronization/presence.h"

namespace core2 {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of up to `width` hex digits at `pos`, stopping at the first
// character that is not one; 0 when there is none.
std::uint32_t hex_field(const std::string& text, std::size_t pos, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = pos; i < pos + width && i < text.size(); ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) break;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

void put_varint(std::vector<std::uint8_t>& out, std::uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Reads one varint at `pos`; false when the blob ends inside it, when it
// runs past five bytes or when its value needs more than 32 bits.
bool get_varint(const std::uint8_t* data, std::size_t size, std::size_t& pos,
                std::uint32_t& value) {
  std::uint64_t result = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= size) return false;
    const std::uint8_t byte = data[pos++];
    result |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      if (result > 0xffffffffu) return false;
      value = static_cast<std::uint32_t>(result);
      return true;
    }
  }
  return false;
}

}  // namespace

presence_id split_server_id(const std::string& server_id) {
  presence_id id;
  if (server_id.size() < 32) return id;
  id.key = hex_field(server_id, 28, 4);
  id.member = hex_field(server_id, 8, 8);
  return id;
}

void add_to_presence(presence_map& groups, const std::string& server_id) {
  const presence_id id = split_server_id(server_id);
  if (id.key == 0 || id.member == 0) return;
  groups[id.key].insert(id.member);
}

std::vector<std::uint8_t> encode_presence(const presence_map& groups) {
  std::vector<std::uint8_t> out;
  for (const auto& group : groups) {
    if (group.second.empty()) continue;
    put_varint(out, group.first);
    for (std::uint32_t member : group.second) put_varint(out, member);
    out.push_back(0);
  }
  return out;
}

bool decode_presence(const std::uint8_t* data, std::size_t size, presence_map& groups) {
  std::size_t pos = 0;
  while (pos < size) {
    std::uint32_t key = 0;
    if (!get_varint(data, size, pos, key)) return false;
    std::set<std::uint32_t>& members = groups[key];
    for (;;) {
      std::uint32_t member = 0;
      if (!get_varint(data, size, pos, member)) return false;
      if (member == 0) break;
      members.insert(member);
    }
  }
  return true;
}

}  // namespace core2
