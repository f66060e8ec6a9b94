/*
 * Both functions walk the text with the replace policy, which consumes at least one byte even at a
 * fault, so the loops always move forward. ASCII bytes bypass the decoder.
 */
#include "utils/utf8.h"

namespace core2 {

std::string utf8_make_valid(const char* begin, const char* end, utf8_cut_end cut_end) {
  static const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD
  std::string out;
  // A first estimate only: one bad byte grows to the three of U+FFFD.
  out.reserve(static_cast<std::size_t>(end - begin));
  const char* p = begin;
  while (p < end) {
    // Runs of ASCII, the bulk of most texts, are copied whole.
    const char* ascii = p;
    while (ascii < end && static_cast<unsigned char>(*ascii) < 0x80) ++ascii;
    out.append(p, ascii);
    if (ascii == end) break;
    p = ascii;
    const utf8_char c = utf8_decode<utf8_policy::replace>(p, end);
    // A cut-off sequence reaches to the end, so nothing follows it: "a" E2 82 gives "a" with drop,
    // "a" and one U+FFFD with replace.
    if (c.fault == utf8_fault::cut_off && cut_end == utf8_cut_end::drop) break;
    if (c.fault == utf8_fault::none)
      out.append(p, c.length);
    else
      out.append(kReplacement, 3);
    p += c.length;
  }
  return out;
}

bool utf8_is_valid(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const utf8_char c = utf8_decode<utf8_policy::replace>(p, end);
    if (c.fault != utf8_fault::none && c.fault != utf8_fault::noncharacter) return false;
    p += c.length;
  }
  return true;
}

}  // namespace core2
