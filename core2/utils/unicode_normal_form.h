// The one Unicode normaliser of the code base, for matching tags: the same
// title, artist or album typed on one system in normal form C (composed,
// "é" as one character) and on another in normal form D (decomposed, "e"
// and a combining accent) is one text once both are in normal form C.
// What the library stores is what the file says; tags are compared by
// their normal form C (utf8_nfc here, and the SQL functions "nfc" and "nfd"
// that the library's connections get, dbschema/db_schema.h).
//
// It is ICU's normaliser (the desktop's Qt links ICU as well). Text that
// is all ASCII is its own normal form and is returned without a look at
// the tables. Malformed UTF-8 is passed through unchanged, as ICU does.
//
// Thread safety: pure functions.
#ifndef HARMOVANTA_CORE2_UTILS_UNICODE_NORMAL_FORM_H_
#define HARMOVANTA_CORE2_UTILS_UNICODE_NORMAL_FORM_H_

#include <string>
#include <string_view>

namespace core2 {

// `text` in normal form C (canonical composition).
std::string utf8_nfc(std::string_view text);
// `text` in normal form D (canonical decomposition).
std::string utf8_nfd(std::string_view text);
// Whether the two texts are one text in normal form C.
bool same_nfc(std::string_view a, std::string_view b);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_UNICODE_NORMAL_FORM_H_
