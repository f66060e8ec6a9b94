#include "fuzzy/text_normalization.h"

#include <iterator>

#include <utf8.h>

#include "utils/case_mapping.h"

namespace core2 {
namespace simstring {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Sequence length announced by a lead byte, as utfcpp reads it; 0 for a byte
// that cannot lead a sequence.
std::size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

// Where a sequence cut off by the end of [begin, end) starts, or `end` when
// the text does not end in one. utfcpp resumes after every sequence, valid
// or not, at the next byte that is not a continuation byte, so the last such
// byte always starts a sequence of its own: the text ends in a cut sequence
// exactly when that byte announces more bytes than are left.
const char* cut_sequence_start(const char* begin, const char* end) {
  const char* p = end;
  while (p > begin && end - p < 4) {
    --p;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (is_continuation(c)) continue;
    const std::size_t length = announced_length(c);
    return length > static_cast<std::size_t>(end - p) ? p : end;
  }
  return end;
}

}  // namespace

std::string sanitise_utf8(const char* begin, const char* end) {
  // utfcpp's replace_invalid would append U+FFFD for the cut sequence at the
  // end; that sequence is left out before handing the rest over.
  std::string out;
  out.reserve(static_cast<std::size_t>(end - begin));
  utf8::replace_invalid(begin, cut_sequence_start(begin, end), std::back_inserter(out));
  return out;
}

std::string normalise_text(const std::string& text) {
  std::string out = sanitise_utf8(text.data(), text.data() + text.size());
  utf8_to_lower(out.data(), out.data() + out.size(), out.data());
  return out;
}

}  // namespace simstring
}  // namespace core2
