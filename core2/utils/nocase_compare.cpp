#include "utils/nocase_compare.h"

#include "utils/case_mapping.h"
#include "utils/utf8.h"

namespace core2 {

int nocase_compare(void* /*context*/, int length1, const void* text1, int length2,
                   const void* text2) {
  const unsigned char* c1 = static_cast<const unsigned char*>(text1);
  const unsigned char* c2 = static_cast<const unsigned char*>(text2);
  const unsigned char* const end1 = c1 + length1;
  const unsigned char* const end2 = c2 + length2;
  // The counters are byte lengths that drop by one per code point: after the
  // shorter string ends it yields 0 (below every character) while the loop
  // lasts, and equal folded sequences end with the byte-length difference.
  int n1 = length1;
  int n2 = length2;
  while (n1 != 0 && n2 != 0) {
    std::uint32_t a, b;
    // ASCII on both sides is the common case: fold without decoding.
    if (c1 < end1 && c2 < end2 && *c1 < 0x80 && *c2 < 0x80) {
      a = lower_codepoint(*c1++);
      b = lower_codepoint(*c2++);
    } else {
      a = lower_codepoint(utf8_next_or_zero(c1, end1));
      b = lower_codepoint(utf8_next_or_zero(c2, end2));
    }
    --n1;
    --n2;
    if (a != b) return a < b ? -1 : 1;
  }
  return n1 - n2;
}

}  // namespace core2
