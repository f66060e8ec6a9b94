/*
 * Compares two pin formats field by field; the test is symmetric, so either pin may ask the other.
 */
#include "audioplayer/pin_format.h"

namespace core2 {

namespace {

bool matches(std::int32_t a, std::int32_t b) {
  return a == b || a == pin_format::kAny || b == pin_format::kAny;
}

}  // namespace

bool pin_format::compatible(const pin_format& other) const {
  if (kind != other.kind) return false;
  if (kind == kPcm) {
    return matches(rate, other.rate) && matches(channels, other.channels) &&
           matches(bits, other.bits);
  }
  if (kind == kTagged) return tag == other.tag || tag == 0 || other.tag == 0;
  // A default-made format has kind 0 and ends here, matching nothing.
  return false;
}

}  // namespace core2
