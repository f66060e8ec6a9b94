#include "utils/case_mapping.h"

namespace core2 {
namespace {

// Maps the character at `in` (at most end - in bytes) with `map` into `out`
// and answers its length in bytes. ASCII and well-formed two-byte sequences
// are mapped; any other byte is copied as it is and counts as one character,
// so continuation bytes of longer sequences pass through unchanged.
template <std::uint32_t (*map)(std::uint32_t)>
std::size_t map_one(const char* in, const char* end, char* out) {
  const unsigned char lead = static_cast<unsigned char>(in[0]);
  if (lead < 0x80) {
    out[0] = static_cast<char>(map(lead));
    return 1;
  }
  // 0xC0 and 0xC1 only start overlong forms of ASCII, which must not be
  // rewritten as one byte; they are copied like any other stray byte.
  if (lead >= 0xC2 && lead <= 0xDF && end - in >= 2) {
    const unsigned char next = static_cast<unsigned char>(in[1]);
    if ((next & 0xC0) == 0x80) {
      const std::uint32_t cp = map(static_cast<std::uint32_t>(lead & 0x1F) << 6 | (next & 0x3F));
      // Every mapping keeps the encoded length: cp stays in U+0080-U+07FF.
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      return 2;
    }
  }
  out[0] = in[0];
  return 1;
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
