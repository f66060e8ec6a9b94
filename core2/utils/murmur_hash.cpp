/*
 * Mixes a buffer into a 32-bit state that starts from the seed and the length, four bytes at a
 * time, then the remaining bytes, then a final scramble. web_service_hash goes through
 * murmur_hash2, which calls murmur_hash2_raw.
 */
#include "utils/murmur_hash.h"

#include "utils/little_endian.h"

namespace core2 {

std::uint32_t murmur_hash2_raw(const void* data, std::size_t length, std::uint32_t seed,
                               murmur_tail tail) {
  constexpr std::uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t h = seed ^ static_cast<std::uint32_t>(length);

  while (length >= 4) {
    std::uint32_t k = load_le32(bytes);
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    bytes += 4;
    length -= 4;
  }
  auto byte = [bytes, tail](std::size_t i) -> std::uint32_t {
    // Sign extension also flips the bits above the byte: 0x80 at index 1 enters as 0xFFFF8000, not
    // 0x8000.
    if (tail == murmur_tail::signed_bytes) {
      return static_cast<std::uint32_t>(
          static_cast<std::int32_t>(static_cast<signed char>(bytes[i])));
    }
    return bytes[i];
  };
  // A length divisible by four, zero included, matches no case and goes straight to the final
  // mixing.
  switch (length) {
    case 3:
      h ^= byte(2) << 16;
      [[fallthrough]];
    case 2:
      h ^= byte(1) << 8;
      [[fallthrough]];
    case 1:
      h ^= byte(0);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

std::uint32_t murmur_hash2(const void* data, std::size_t length, std::uint32_t seed) {
  const std::uint32_t h = murmur_hash2_raw(data, length, seed, murmur_tail::unsigned_bytes);
  return h == 0 ? 1 : h;
}

std::int32_t web_service_hash(const std::string& text) {
  // Two's complement: the same 32 bits, read as signed.
  return static_cast<std::int32_t>(murmur_hash2(text.data(), text.size(), web_service_hash_seed));
}

}  // namespace core2
