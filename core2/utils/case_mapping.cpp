#include "utils/case_mapping.h"

#include <cstring>

#include "utils/utf8.h"

namespace core2 {
namespace {

// Maps the character at `in` (at most end - in bytes) with `map` into `out`
// and answers its length in bytes. ASCII and two-byte characters are mapped
// (no mapping changes a longer one); a longer character is copied as it is,
// and so is each byte of a malformed sequence, one at a time.
template <std::uint32_t (*map)(std::uint32_t)>
std::size_t map_one(const char* in, const char* end, char* out) {
  const unsigned char lead = static_cast<unsigned char>(in[0]);
  if (lead < 0x80) {
    out[0] = static_cast<char>(map(lead));
    return 1;
  }
  const utf8_char c = utf8_decode<utf8_policy::skip>(in, end);
  if (c.length == 2) {
    const std::uint32_t cp = map(c.cp);
    // Every mapping keeps the encoded length: cp stays in U+0080-U+07FF.
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (out != in) std::memcpy(out, in, c.length);
  return c.length;
}

}  // namespace

char* utf8_to_lower(const char* begin, const char* end, char* out) {
  while (begin < end) {
    const std::size_t length = map_one<lower_codepoint>(begin, end, out);
    begin += length;
    out += length;
  }
  return out;
}

void capitalise_word(char* begin, char* end) {
  if (begin >= end) return;
  const std::size_t first = map_one<upper_codepoint>(begin, end, begin);
  utf8_to_lower(begin + first, end, begin + first);
}

}  // namespace core2
