// murmur_hash2: the 32-bit MurmurHash2 used for the "mhash" SQL function and
// the songs' content hashes.
//
// Four-byte blocks are read as little-endian words, so the value is the same
// on every machine. Unlike the published MurmurHash2 it never answers 0: a
// final value of 0 is returned as 1, leaving 0 free to mean "no hash".
//
// Thread safety: a pure function.
#ifndef HARMOVANTA_CORE2_UTILS_MURMUR_HASH_H_
#define HARMOVANTA_CORE2_UTILS_MURMUR_HASH_H_

#include <cstddef>
#include <cstdint>

namespace core2 {

std::uint32_t murmur_hash2(const void* data, std::size_t length, std::uint32_t seed);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_MURMUR_HASH_H_
