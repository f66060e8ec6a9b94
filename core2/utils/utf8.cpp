#include "utils/utf8.h"

namespace core2 {

std::uint32_t utf8_next_or_zero(const unsigned char*& cursor, const unsigned char* end) {
  if (cursor >= end) return 0;
  const unsigned char lead = *cursor;
  if (lead < 0x80) {
    ++cursor;
    return lead;
  }
  int length;
  std::uint32_t cp;
  std::uint32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (end - cursor < length) return 0;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = cursor[i];
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
    return 0;
  }
  cursor += length;
  return cp;
}

}  // namespace core2
