#include "utils/log_text.h"

#include <cstdint>

#include "utils/utf8.h"

namespace core2 {
namespace {

bool printable(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;  // C0, DEL, C1
  if (cp == 0x2028 || cp == 0x2029) return false;            // line and paragraph separators
  if (cp >= 0x202A && cp <= 0x202E) return false;            // embeddings and overrides
  if (cp >= 0x2066 && cp <= 0x2069) return false;            // isolates
  return true;
}

void append_escaped(std::string& out, const char* begin, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(begin[i]);
    const char escaped[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
    out.append(escaped, 4);
  }
}

}  // namespace

std::string log_text(const char* data, std::size_t size, std::size_t limit) {
  std::string out;
  const char* p = data;
  const char* end = data + size;
  while (p < end && static_cast<std::size_t>(p - data) < limit) {
    const utf8_char c = utf8_decode<utf8_policy::strict>(p, end);
    if (c.length == 0) {
      append_escaped(out, p, 1);
      ++p;
      continue;
    }
    if (c.cp == '\\')
      out += "\\\\";
    else if (printable(c.cp))
      out.append(p, c.length);
    else
      append_escaped(out, p, c.length);
    p += c.length;
  }
  if (p < end) out += "... (" + std::to_string(size) + " bytes)";
  return out;
}

}  // namespace core2
