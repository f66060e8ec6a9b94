// Little-endian 32-bit numbers in the index files.
//
// Numbers inside a mapped file sit at any byte offset, so they are read with
// memcpy, never through a cast pointer (an unaligned access through a cast
// is undefined behaviour).
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_FUZZY_LITTLE_ENDIAN_H_
#define HARMOVANTA_CORE2_FUZZY_LITTLE_ENDIAN_H_

#include <cstdint>
#include <cstring>
#include <string>

#include <boost/endian/conversion.hpp>

namespace core2 {

inline std::uint32_t load_le32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return boost::endian::little_to_native(v);
}

inline void store_le32(void* p, std::uint32_t v) {
  v = boost::endian::native_to_little(v);
  std::memcpy(p, &v, sizeof v);
}

inline void append_le32(std::string& out, std::uint32_t v) {
  char bytes[4];
  store_le32(bytes, v);
  out.append(bytes, sizeof bytes);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_LITTLE_ENDIAN_H_
