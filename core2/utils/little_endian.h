// Little-endian 32-bit numbers in byte buffers: file formats and hashes
// that must read the same on every machine.
//
// The numbers may sit at any byte offset (inside a mapped file, say), so
// they are never read through a cast pointer (an unaligned access through a
// cast is undefined behaviour).
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_UTILS_LITTLE_ENDIAN_H_
#define HARMOVANTA_CORE2_UTILS_LITTLE_ENDIAN_H_

#include <cstdint>
#include <string>

#include <boost/endian/conversion.hpp>

namespace core2 {

inline std::uint32_t load_le32(const void* p) {
  return boost::endian::load_little_u32(static_cast<const unsigned char*>(p));
}

inline void store_le32(void* p, std::uint32_t v) {
  boost::endian::store_little_u32(static_cast<unsigned char*>(p), v);
}

inline void append_le32(std::string& out, std::uint32_t v) {
  char bytes[4];
  store_le32(bytes, v);
  out.append(bytes, sizeof bytes);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_LITTLE_ENDIAN_H_
