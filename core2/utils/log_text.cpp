#include "utils/log_text.h"

#include "utils/log_text_c.h"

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

// Appends the shown form of `data` to `out`: at most `limit` bytes of the
// input and at most `room` bytes of output, each character's (or byte's)
// form whole. Returns how many bytes of the input it shows.
std::size_t append_shown(std::string& out, const char* data, std::size_t size, std::size_t limit,
                         std::size_t room) {
  const char* p = data;
  const char* end = data + size;
  const std::size_t start = out.size();
  while (p < end && static_cast<std::size_t>(p - data) < limit) {
    const utf8_char c = utf8_decode<utf8_policy::strict>(p, end);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    std::string piece;
    if (c.length == 0 || !printable(c.cp))
      append_escaped(piece, p, length);
    else if (c.cp == '\\')
      piece = "\\\\";
    else
      piece.assign(p, length);
    if (out.size() - start + piece.size() > room) break;
    out += piece;
    p += length;
  }
  return static_cast<std::size_t>(p - data);
}

}  // namespace

std::string log_text(const char* data, std::size_t size, std::size_t limit) {
  std::string out;
  if (append_shown(out, data, size, limit, std::string::npos) < size)
    out += "... (" + std::to_string(size) + " bytes)";
  return out;
}

extern "C" char* log_text_into(const char* data, size_t size, char* out, size_t out_size) {
  if (out_size == 0) return out;
  std::string shown;
  append_shown(shown, data, size, size, out_size - 1);
  shown.copy(out, shown.size());
  out[shown.size()] = 0;
  return out;
}

}  // namespace core2
