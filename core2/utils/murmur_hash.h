// The 32-bit MurmurHash2 of the program.
//
// murmur_hash2 is the hash of the "mhash" SQL function and of the songs'
// content hashes. Unlike the published MurmurHash2 it never answers 0: a
// final value of 0 is returned as 1, leaving 0 free to mean "no hash".
//
// murmur_hash2_raw is the hash as published, which may answer 0; the search
// index files hash their keys with it, taking the last one to three bytes
// sign-extended as the index format has always done.
//
// web_service_hash is what the web service is sent instead of a secret: the
// murmur_hash2 of the text's bytes with the seed 0x7e95f062, as the signed
// 32-bit number it travels as (negative from 0x80000000 on). Account
// passwords and the device login's challenge answer are made with it, by
// the player and by the stand-in service alike.
//
// Four-byte blocks are read as little-endian words, so the values are the
// same on every machine.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_UTILS_MURMUR_HASH_H_
#define HARMOVANTA_CORE2_UTILS_MURMUR_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace core2 {

// How the trailing bytes after the last whole block enter the hash.
enum class murmur_tail {
  unsigned_bytes,  // 0x80 stays 0x80
  signed_bytes,    // 0x80 enters as 0xFFFFFF80
};

std::uint32_t murmur_hash2(const void* data, std::size_t length, std::uint32_t seed);

std::uint32_t murmur_hash2_raw(const void* data, std::size_t length, std::uint32_t seed,
                               murmur_tail tail);

inline constexpr std::uint32_t web_service_hash_seed = 0x7e95f062;

std::int32_t web_service_hash(const std::string& text);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_MURMUR_HASH_H_
