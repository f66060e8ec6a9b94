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

// How much of the text after a syntax error the error message carries, in
// bytes, as it came (a log line shows it through log_text).
constexpr std::size_t kJsonErrorContext = 64;

// The stack the tests parse on: that of civetweb's workers (its build's
// default; the stand-ins set none of their own), the smallest any parser
// runs on.
constexpr std::size_t kSmallestParserStack = 100 * 1024;

// The most values parse_json takes when its caller sets no bound.
constexpr std::size_t kUnboundedJsonValues = static_cast<std::size_t>(-1);

// A bound on the values of a text of `bytes` bytes that keeps what picojson
// builds of it within a few times its size: picojson holds a number in 16
// bytes, a string or an array in about 64 and an object's member in about
// 100, so a text of one value for every two or three bytes ("[0,0,...]",
// "[{},{},...]") would cost 10 to 30 times its size. One value for every
// 16 bytes beyond the first 4,096 values; the service's replies spend 20
// bytes and more on each (ids, names, addresses).
constexpr std::size_t json_values_for(std::size_t bytes) { return 4096 + bytes / 16; }

// How a text is built, as far as its bounds go: whether its arrays and
// objects nest at most `max_depth` levels deep (brackets inside strings do
// not count; up to the first byte that makes the text malformed, this is
// the nesting picojson reaches), and its values counted up to
// `max_values` + 1 (each string, number, literal, array and object; an
// object's key counts as a string).
struct json_shape {
  bool depth_within = true;
  std::size_t values = 0;
};

inline json_shape scan_json(const std::string& text, int max_depth,
                            std::size_t max_values = kUnboundedJsonValues) {
  json_shape shape;
  int depth = 0;
  bool in_string = false;
  bool in_scalar = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    const bool scalar_byte = c != '"' && c != '[' && c != '{' && c != ']' && c != '}' && c != ',' &&
                             c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '\r';
    if (scalar_byte && in_scalar) continue;
    in_scalar = scalar_byte;
    if (c == '"') in_string = true;
    if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        shape.depth_within = false;
        return shape;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
      continue;
    }
    if ((scalar_byte || c == '"' || c == '[' || c == '{') && ++shape.values > max_values)
      return shape;
  }
  return shape;
}

// Whether the arrays and objects of `text` nest at most `limit` levels
// deep (scan_json).
inline bool json_depth_within(const std::string& text, int limit) {
  return scan_json(text, limit).depth_within;
}

// True when `text` is one JSON value nested at most kMaxJsonDepth deep, of
// at most `max_values` values (scan_json: counted before picojson builds
// anything), stored in `out`; otherwise false, with the reason in `error` when given
// (a syntax error names its line and byte and carries at most
// kJsonErrorContext bytes of the text, unescaped).
inline bool parse_json(const std::string& text, picojson::value& out, std::string* error = nullptr,
                       std::size_t max_values = kUnboundedJsonValues) {
  std::string reason;
  const json_shape shape = scan_json(text, kMaxJsonDepth, max_values);
  if (!shape.depth_within) {
    reason = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  } else if (shape.values > max_values) {
    reason = "more than " + std::to_string(max_values) + " values";
  } else {
    try {
      // picojson's own message carries the rest of the line after the
      // fault, however long; this one carries kJsonErrorContext bytes.
      picojson::input<std::string::const_iterator> in(text.begin(), text.end());
      picojson::default_parse_context context(&out);
      if (!picojson::_parse(context, in)) {
        const std::size_t at = static_cast<std::size_t>(in.cur() - text.begin());
        reason = "syntax error at line " + std::to_string(in.line()) + ", byte " +
                 std::to_string(at) + " near: " + text.substr(at, kJsonErrorContext);
      }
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
