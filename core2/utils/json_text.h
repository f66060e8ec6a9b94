// parse_json: picojson's parser for text that may be hostile.
//
// picojson parses by recursion, one call chain per level of nesting, and
// bounds only the nesting of arrays (100 levels); objects it does not bound
// at all, and its values are destroyed by recursion too. A text nested
// deeper than kMaxJsonDepth is refused before picojson sees it, whatever
// its kind: the deepest text accepted is parsed, and its value destroyed,
// well within the smallest stack any parser runs on (the 100 KB of a
// civetweb worker of the stand-ins, in every build type, sanitizers
// included). Every value of the program comes from parse_json or from code
// that builds a fixed shape, so no value is ever nested deeper.
//
// picojson throws (std::overflow_error) on a number beyond a double, such
// as 1e999, while building its value; here that is a parse error like any
// other, so that no reply can end the program.
//
// picojson is used without PICOJSON_USE_INT64 in every target.
//
// Thread safety: pure functions. Header only.
#ifndef HARMOVANTA_CORE2_UTILS_JSON_TEXT_H_
#define HARMOVANTA_CORE2_UTILS_JSON_TEXT_H_

#include <cstddef>
#include <stdexcept>
#include <string>

#include <picojson.h>

#ifdef PICOJSON_USE_INT64
#error "picojson is used without PICOJSON_USE_INT64 in every target"
#endif

namespace core2 {

// The deepest nesting of arrays and objects parse_json accepts. The
// service's replies and calls nest six levels at most.
constexpr int kMaxJsonDepth = 32;

// The stack the tests parse on: that of civetweb's workers (its build's
// default; the stand-ins set none of their own), the smallest any parser
// runs on.
constexpr std::size_t kSmallestParserStack = 100 * 1024;

// Whether the arrays and objects of `text` nest at most `limit` levels
// deep; brackets inside strings do not count. Up to the first byte that
// makes the text malformed, this is the nesting picojson reaches.
inline bool json_depth_within(const std::string& text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// True when `text` is one JSON value nested at most kMaxJsonDepth deep,
// stored in `out`; otherwise false, with the reason in `error` when given.
inline bool parse_json(const std::string& text, picojson::value& out,
                       std::string* error = nullptr) {
  std::string reason;
  if (!json_depth_within(text, kMaxJsonDepth)) {
    reason = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  } else {
    try {
      reason = picojson::parse(out, text);
    } catch (const std::exception& e) {
      reason = std::string("number out of range: ") + e.what();
    }
  }
  if (reason.empty()) return true;
  out = picojson::value();
  if (error != nullptr) *error = reason;
  return false;
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_JSON_TEXT_H_
