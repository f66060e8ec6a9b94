// random_uuid_hex: a random version-4 UUID written as 32 lower-case
// hexadecimal digits without dashes, for file names and upload ids that
// must not collide.
//
// Thread safety: each call uses its own generator; any thread may call it.
#ifndef HARMOVANTA_CORE2_UTILS_RANDOM_ID_H_
#define HARMOVANTA_CORE2_UTILS_RANDOM_ID_H_

#include <algorithm>
#include <string>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace core2 {

inline std::string random_uuid_hex() {
  std::string text = boost::uuids::to_string(boost::uuids::random_generator()());
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_RANDOM_ID_H_
