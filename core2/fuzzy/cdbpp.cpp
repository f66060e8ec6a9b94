#include "fuzzy/cdbpp.h"

namespace core2 {
namespace cdbpp {

std::uint32_t murmurhash2::operator()(const void* key, std::size_t size) const {
  constexpr std::uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const unsigned char* data = static_cast<const unsigned char*>(key);
  std::uint32_t h = 0x87654321 ^ static_cast<std::uint32_t>(size);
  for (; size >= 4; data += 4, size -= 4) {
    std::uint32_t k = load_le32(data);
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
  }
  // The trailing bytes are signed: 0x80 and above sign-extend.
  auto tail = [data](int i) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(data[i])));
  };
  switch (size) {
    case 3:
      h ^= tail(2) << 16;
      [[fallthrough]];
    case 2:
      h ^= tail(1) << 8;
      [[fallthrough]];
    case 1:
      h ^= tail(0);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace cdbpp
}  // namespace core2
