// The presence blob of a diff database: which songs the sending device
// holds as local files, named by two fields of their web-service ids.
//
// A server id of at least 32 characters splits into a group key (the hex
// digits at positions 28-31) and a member (the hex digits at positions
// 8-15); a shorter id, or a field without hex digits, gives 0. Songs of
// key 0 are left out, and so are members 0, which the blob cannot carry.
//
// Layout: for each key in ascending order, the key as an unsigned LEB128
// varint (7-bit groups, lowest first, bit 7 set on every byte but the
// last), then its members ascending as varints, then one 0x00 byte. Key
// 0x1234 with members {1, 300} is B4 24 01 AC 02 00.
//
// The reader takes any varint the writer can produce (keys and members up
// to 32 bits, 1 to 5 bytes) and refuses anything longer, a value above 32
// bits and a blob cut short inside a group.
//
// Thread safety: plain functions on values.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_PRESENCE_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_PRESENCE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace core2 {

// Group key -> members.
using presence_map = std::map<std::uint32_t, std::set<std::uint32_t>>;

struct presence_id {
  std::uint32_t key = 0;
  std::uint32_t member = 0;
};

// The key and member of a web-service song id.
presence_id split_server_id(const std::string& server_id);

// Adds the song of `server_id` to `groups` (nothing for key or member 0).
void add_to_presence(presence_map& groups, const std::string& server_id);

std::vector<std::uint8_t> encode_presence(const presence_map& groups);

// False (and `groups` holding the groups read before the fault) for a
// malformed blob.
bool decode_presence(const std::uint8_t* data, std::size_t size, presence_map& groups);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_PRESENCE_H_
