// The one normalisation of indexed texts and of queries: the same bytes must
// come out of both for a word to be found.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_FUZZY_TEXT_NORMALIZATION_H_
#define HARMOVANTA_CORE2_FUZZY_TEXT_NORMALIZATION_H_

#include <string>

namespace core2 {
namespace simstring {

// A copy of [begin, end) as valid UTF-8, by the replace policy of
// utils/utf8.h: a byte that cannot start a sequence becomes one U+FFFD; an
// incomplete, overlong or out-of-range sequence becomes one U+FFFD and its
// continuation bytes are skipped; a sequence cut off by the end ends the
// copy there, without a replacement character.
std::string sanitise_utf8(const char* begin, const char* end);

// sanitise_utf8, then lower-cased with the library's case mapping.
std::string normalise_text(const std::string& text);

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_TEXT_NORMALIZATION_H_
