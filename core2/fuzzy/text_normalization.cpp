#include "fuzzy/text_normalization.h"

#include "utils/case_mapping.h"
#include "utils/utf8.h"

namespace core2 {
namespace simstring {

std::string sanitise_utf8(const char* begin, const char* end) {
  static const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD
  std::string out;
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
    // A text cut inside its last character ends before that character.
    if (c.fault == utf8_fault::cut_off) break;
    if (c.fault == utf8_fault::none)
      out.append(p, c.length);
    else
      out.append(kReplacement, 3);
    p += c.length;
  }
  return out;
}

std::string normalise_text(const std::string& text) {
  std::string out = sanitise_utf8(text.data(), text.data() + text.size());
  utf8_to_lower(out.data(), out.data() + out.size(), out.data());
  return out;
}

}  // namespace simstring
}  // namespace core2
