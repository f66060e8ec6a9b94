/*
 * Makes text valid UTF-8, then lower-cases it.
 */
#include "fuzzy/text_normalization.h"

#include "utils/case_mapping.h"
#include "utils/utf8.h"

namespace core2 {
namespace simstring {

std::string sanitise_utf8(const char* begin, const char* end) {
  return utf8_make_valid(begin, end, utf8_cut_end::drop);
}

std::string normalise_text(const std::string& text) {
  std::string out = sanitise_utf8(text.data(), text.data() + text.size());
  // Works in place and never resizes `out`, so the mapping has to keep the byte length of the
  // text.
  utf8_to_lower(out.data(), out.data() + out.size(), out.data());
  return out;
}

}  // namespace simstring
}  // namespace core2
