// Strict UTF-8 decoding of one code point at a time, for code that must
// never read past the end of its input (texts from tags and from peers).
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_UTILS_UTF8_H_
#define HARMOVANTA_CORE2_UTILS_UTF8_H_

#include <cstdint>

namespace core2 {

// Decodes the code point at `cursor` and advances `cursor` past it. Answers
// 0 and leaves `cursor` unchanged at `end` and at any sequence that is not
// well-formed UTF-8: a bad lead or continuation byte, a sequence cut off by
// `end`, an overlong encoding, a surrogate, U+FFFE, U+FFFF or a value above
// U+10FFFF.
std::uint32_t utf8_next_or_zero(const unsigned char*& cursor, const unsigned char* end);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_UTF8_H_
