/*
 * Splits text by decoding one code point at a time and looking it up in the delimiter list.
 * start() sets the bounds, then each next() passes a run of delimiters and copies the run of other
 * characters after it.
 */
#include "fuzzy/word_splitter.h"

#include <algorithm>
#include <cstring>

#include "utils/utf8.h"

namespace core2 {
namespace simstring {

word_splitter::word_splitter(const std::string& delimiters) {
  const char* p = delimiters.data();
  const char* const end = p + delimiters.size();
  while (p < end) _delimiters.push_back(utf8_next<utf8_policy::lenient>(p, end));
}

void word_splitter::start(const std::string& text) {
  _cursor = text.data();
  const void* nul = std::memchr(_cursor, 0, text.size());
  _end = nul != nullptr ? static_cast<const char*>(nul) : _cursor + text.size();
  _word.clear();
  _last_delimiter = 0;
}

bool word_splitter::is_delimiter(std::uint32_t cp) const {
  return std::find(_delimiters.begin(), _delimiters.end(), cp) != _delimiters.end();
}

bool word_splitter::next() {
  while (_cursor < _end) {
    const char* p = _cursor;
    const std::uint32_t cp = utf8_next<utf8_policy::lenient>(p, _end);
    if (!is_delimiter(cp)) break;
    _last_delimiter = cp;
    _cursor = p;
  }
  const char* const begin = _cursor;
  while (_cursor < _end) {
    // Looks ahead through `p`: the delimiter that ends a word stays unread, for the following
    // next() to record.
    const char* p = _cursor;
    if (is_delimiter(utf8_next<utf8_policy::lenient>(p, _end))) break;
    _cursor = p;
  }
  _word.assign(begin, _cursor);
  // Empty only when the text is used up.
  return !_word.empty();
}

}  // namespace simstring
}  // namespace core2
