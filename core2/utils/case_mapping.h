// The one case folding of the code base.
//
// A simple per-code-point mapping over ASCII, Latin-1, Latin Extended-A and
// basic Cyrillic; every other code point maps to itself. Every mapping keeps
// the UTF-8 length of the character, so text can be converted in place.
// Title comparison, genre names, the search index and the "NOCASE" SQL
// collation all fold with these two functions, so they always agree.
//
// Latin Extended-A is mapped by its real case pairs: capitals sit on even
// code points except in U+0139-U+0148 and U+0179-U+017E, where they are odd;
// U+0138, U+0149 and U+017F have no pair, and Y-diaeresis U+0178 pairs with
// U+00FF.
//
// utf8_to_lower and capitalise_word apply the mapping to UTF-8 text,
// decoded with the skip policy of utils/utf8.h, never outside the range they
// are given: only well-formed one- and two-byte sequences (the only ones
// whose code points the mapping changes) are rewritten, every other byte is
// copied as it is. The output has exactly the length of the input.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_UTILS_CASE_MAPPING_H_
#define HARMOVANTA_CORE2_UTILS_CASE_MAPPING_H_

#include <cstdint>

namespace core2 {

constexpr std::uint32_t lower_codepoint(std::uint32_t cp) {
  if (cp < 0x80) return (cp - 'A' < 26u) ? cp + 0x20 : cp;
  if (cp < 0xC0) return cp;
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 0x20;
  if (cp < 0x100) return cp;
  if (cp <= 0x137) return (cp & 1) ? cp : cp + 1;
  if (cp == 0x138) return cp;
  if (cp <= 0x148) return (cp & 1) ? cp + 1 : cp;
  if (cp == 0x149) return cp;
  if (cp <= 0x177) return (cp & 1) ? cp : cp + 1;
  if (cp == 0x178) return 0xFF;
  if (cp <= 0x17E) return (cp & 1) ? cp + 1 : cp;
  if (cp == 0x401) return 0x451;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  return cp;
}

constexpr std::uint32_t upper_codepoint(std::uint32_t cp) {
  if (cp < 0x80) return (cp - 'a' < 26u) ? cp - 0x20 : cp;
  if (cp < 0xE0) return cp;
  if (cp <= 0xFE) return cp == 0xF7 ? cp : cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp < 0x100) return cp;
  if (cp <= 0x137) return (cp & 1) ? cp - 1 : cp;
  if (cp == 0x138) return cp;
  if (cp <= 0x148) return (cp & 1) ? cp : cp - 1;
  if (cp == 0x149) return cp;
  if (cp <= 0x177) return (cp & 1) ? cp - 1 : cp;
  if (cp == 0x178) return cp;
  if (cp <= 0x17E) return (cp & 1) ? cp : cp - 1;
  if (cp == 0x451) return 0x401;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  return cp;
}

// Lower-cases the UTF-8 bytes [begin, end) into `out`, which may be `begin`
// itself (in place) or a buffer of at least end - begin bytes. Answers the
// end of what was written, out + (end - begin).
char* utf8_to_lower(const char* begin, const char* end, char* out);

// In place on [begin, end): the first code point upper-cased, the rest
// lower-cased. An empty range is left alone.
void capitalise_word(char* begin, char* end);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_CASE_MAPPING_H_
