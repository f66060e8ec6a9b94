/*
 * Hashes chunk keys for both builder and database, so any change here loses the keys of chunks
 * already written.
 */
#include "fuzzy/cdbpp.h"

#include "utils/murmur_hash.h"

namespace core2 {
namespace cdbpp {

std::uint32_t murmurhash2::operator()(const void* key, std::size_t size) const {
  return murmur_hash2_raw(key, size, 0x87654321, murmur_tail::signed_bytes);
}

}  // namespace cdbpp
}  // namespace core2
