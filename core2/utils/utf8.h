// The one UTF-8 decoder of the code base: one character at a time, never
// reading at or past the end it is given, with a named policy for what a
// malformed sequence becomes.
//
//   strict   Only well-formed sequences of code points other than U+FFFE and
//            U+FFFF (byte-order marks gone wrong, never text). Anything else
//            is refused: code point 0, nothing consumed. For comparisons,
//            which must not make up characters (the "NOCASE" collation).
//   replace  A malformed sequence reads as one U+FFFD and consumes its lead
//            byte and every continuation byte after it; a byte that cannot
//            lead a sequence is one U+FFFD of its own; a sequence cut off by
//            the end consumes the rest. This is utfcpp's replace_invalid,
//            for making stored texts valid (the search index).
//   skip     A malformed sequence reads as one U+FFFD that consumes one
//            byte, so that the caller can pass the bytes on unchanged and
//            go on at the next one (the case mapping).
//   lenient  Checks nothing: the lead byte's announced length (cut to the
//            end; a byte that cannot lead counts as one) and its bits are
//            taken on trust. For walking text that was made valid before
//            (the search index's words), bounded all the same.
//
// Well-formed means: the shortest form, no surrogate (U+D800-U+DFFF), at
// most U+10FFFF. Every policy decodes well-formed text alike (strict
// refusing U+FFFE and U+FFFF); they differ only on malformed bytes, and each
// decoded character says what was wrong (`fault`).
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_UTILS_UTF8_H_
#define HARMOVANTA_CORE2_UTILS_UTF8_H_

#include <cstdint>
#include <string>

namespace core2 {

enum class utf8_policy { strict, replace, skip, lenient };

// What is wrong with a sequence.
enum class utf8_fault : std::uint8_t {
  none,
  cut_off,           // the end comes before its last continuation byte
  bad_lead,          // a byte that cannot begin a sequence (0x80-0xBF, 0xF8-0xFF)
  bad_continuation,  // another byte where a continuation byte must be
  overlong,          // a longer form than its code point needs
  surrogate,         // U+D800-U+DFFF
  above_max,         // above U+10FFFF
  noncharacter,      // U+FFFE or U+FFFF (a fault for strict only)
};

// One decoded character.
struct utf8_char {
  std::uint32_t cp;      // 0xFFFD for a malformed sequence (0 under strict)
  std::uint32_t length;  // bytes consumed; 0 only under strict, at a fault
  utf8_fault fault;
};

constexpr std::uint32_t kUtf8Replacement = 0xFFFD;

namespace utf8_detail {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The sequence at `p` (before `end`) as it is: for a fault, `length` is the
// bytes examined up to the fault (a whole sequence for a bad value).
inline utf8_char examine(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, utf8_fault::none};
  std::uint32_t length, cp, min;
  if (lead < 0xC0) {
    return {0, 1, utf8_fault::bad_lead};
  } else if (lead < 0xE0) {
    length = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead < 0xF0) {
    length = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead < 0xF8) {
    length = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return {0, 1, utf8_fault::bad_lead};
  }
  for (std::uint32_t i = 1; i < length; ++i) {
    if (p + i == end) return {0, i, utf8_fault::cut_off};
    if (!is_continuation(p[i])) return {0, i, utf8_fault::bad_continuation};
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  if (cp > 0x10FFFF) return {0, length, utf8_fault::above_max};
  if (cp >= 0xD800 && cp <= 0xDFFF) return {0, length, utf8_fault::surrogate};
  if (cp < min) return {0, length, utf8_fault::overlong};
  return {cp, length, utf8_fault::none};
}

inline utf8_char lenient(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  std::uint32_t length = 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  const std::uint32_t left = static_cast<std::uint32_t>(end - p);
  if (length > left) length = left;
  if (length == 1) return {lead, 1, utf8_fault::none};
  std::uint32_t cp = lead & (0x7Fu >> length);
  for (std::uint32_t i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
  return {cp, length, utf8_fault::none};
}

}  // namespace utf8_detail

// Decodes the character at `p` under `policy`; `p` must be before `end`.
// `Byte` is char or unsigned char.
template <utf8_policy policy, typename Byte>
inline utf8_char utf8_decode(const Byte* p, const Byte* end) {
  static_assert(sizeof(Byte) == 1, "UTF-8 is decoded from bytes");
  const auto* at = reinterpret_cast<const unsigned char*>(p);
  const auto* stop = reinterpret_cast<const unsigned char*>(end);
  if (policy == utf8_policy::lenient) return utf8_detail::lenient(at, stop);
  utf8_char c = utf8_detail::examine(at, stop);
  switch (policy) {
    case utf8_policy::strict:
      if (c.fault == utf8_fault::none && (c.cp == 0xFFFE || c.cp == 0xFFFF))
        c.fault = utf8_fault::noncharacter;
      if (c.fault != utf8_fault::none) c.cp = 0, c.length = 0;
      break;
    case utf8_policy::replace:
      if (c.fault == utf8_fault::none || c.fault == utf8_fault::bad_lead) break;
      if (c.fault == utf8_fault::cut_off) {
        c.length = static_cast<std::uint32_t>(stop - at);
      } else {
        c.length = 1;
        while (at + c.length < stop && utf8_detail::is_continuation(at[c.length])) ++c.length;
      }
      break;
    case utf8_policy::skip:
      if (c.fault != utf8_fault::none) c.length = 1;
      break;
    case utf8_policy::lenient:
      break;
  }
  if (c.fault != utf8_fault::none && policy != utf8_policy::strict) c.cp = kUtf8Replacement;
  return c;
}

// Decodes the character at `p` under `policy` and moves `p` past it; 0 (and
// `p` unchanged) at `end`.
template <utf8_policy policy, typename Byte>
inline std::uint32_t utf8_next(const Byte*& p, const Byte* end) {
  if (p >= end) return 0;
  const utf8_char c = utf8_decode<policy>(p, end);
  p += c.length;
  return c.cp;
}

// What utf8_make_valid does with a sequence cut off by the end of the text.
enum class utf8_cut_end {
  replace,  // one U+FFFD, as for any malformed sequence
  drop,     // nothing: a text cut inside its last character ends before it
};

// A copy of [begin, end) as valid UTF-8 by the replace policy: valid
// sequences as they are, every malformed one as one U+FFFD (the bytes it
// consumes under that policy), a cut-off end as `cut_end` says. With
// utf8_cut_end::replace this is utfcpp's replace_invalid.
std::string utf8_make_valid(const char* begin, const char* end, utf8_cut_end cut_end);

// Whether [begin, end) is well-formed UTF-8 (U+FFFE and U+FFFF allowed):
// a text from outside that may be stored as it is.
bool utf8_is_valid(const char* begin, const char* end);

// The strict decoder as the "NOCASE" collation uses it: the code point at
// `cursor`, advancing past it, or 0 with `cursor` unchanged at `end` and at
// anything strict refuses.
inline std::uint32_t utf8_next_or_zero(const unsigned char*& cursor, const unsigned char* end) {
  return utf8_next<utf8_policy::strict>(cursor, end);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_UTF8_H_
