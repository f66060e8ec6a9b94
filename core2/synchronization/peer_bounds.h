// What a file received from a peer may bring into the library. Every text
// of a peer (a title, a name, a file name, a playlist's name, the anchor of
// its change log that its sync point keeps) is bounded and must be UTF-8
// text (a value stored as a blob is taken as the text it spells when it is
// one); a third device's sync point is taken only with a
// well-formed name (a device id: 1 to 64 of [A-Za-z0-9_-]) and a store
// type this program knows. The merge refuses the rows that break them,
// logs and counts them, and merges the rest.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_PEER_BOUNDS_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_PEER_BOUNDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace core2 {

// The longest text taken from a peer, in bytes: far above any real tag or
// path, far below what would fill a library.
constexpr std::size_t kPeerTextMax = 4096;
// The longest device id taken from a peer.
constexpr std::size_t kPeerNameMax = 64;

// Why a peer's text is refused ("longer than 4096 bytes", "not UTF-8
// text"), or null when it is taken.
const char* peer_text_refusal(const std::string& text);

// Whether a sync point of a peer's file may be taken: a well-formed name
// and a known store type.
bool well_formed_sync_point_name(const std::string& name);
bool known_sync_point_type(std::int64_t type);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_PEER_BOUNDS_H_
