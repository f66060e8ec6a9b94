// Walking UTF-8 text one character at a time without validating it, for the
// word splitter and the n-gram generator. The index only ever walks text
// that normalise_text has made valid, but the walk is bounded all the same:
// it never reads past `end`, whatever the bytes are.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_FUZZY_UTF8_WALK_H_
#define HARMOVANTA_CORE2_FUZZY_UTF8_WALK_H_

#include <cstddef>
#include <cstdint>

namespace core2 {
namespace simstring {

// The length of the character at `p` as its lead byte announces it, cut to
// the bytes left before `end`; a byte that cannot lead a sequence is a
// character of its own. `p` must be before `end`.
inline std::size_t utf8_char_length(const char* p, const char* end) {
  const unsigned char lead = static_cast<unsigned char>(*p);
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  const std::size_t left = static_cast<std::size_t>(end - p);
  return length < left ? length : left;
}

// Decodes the character at `p` (see utf8_char_length) and moves `p` past it.
inline std::uint32_t utf8_next_char(const char*& p, const char* end) {
  const std::size_t length = utf8_char_length(p, end);
  const unsigned char lead = static_cast<unsigned char>(*p++);
  if (length == 1) return lead;
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
  }
  return cp;
}

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_UTF8_WALK_H_
