// parse_json: picojson's parser for text that may be hostile. picojson
// throws (std::overflow_error) on a number beyond a double, such as 1e999,
// while building its value; here that is a parse error like any other, so
// that no reply can end the program.
//
// picojson is used without PICOJSON_USE_INT64 in every target.
//
// Thread safety: a pure function. Header only.
#ifndef HARMOVANTA_CORE2_UTILS_JSON_TEXT_H_
#define HARMOVANTA_CORE2_UTILS_JSON_TEXT_H_

#include <stdexcept>
#include <string>

#include <picojson.h>

#ifdef PICOJSON_USE_INT64
#error "picojson is used without PICOJSON_USE_INT64 in every target"
#endif

namespace core2 {

// True when `text` is one JSON value, stored in `out`; otherwise false, with
// the reason in `error` when given.
inline bool parse_json(const std::string& text, picojson::value& out,
                       std::string* error = nullptr) {
  std::string reason;
  try {
    reason = picojson::parse(out, text);
  } catch (const std::exception& e) {
    reason = std::string("number out of range: ") + e.what();
  }
  if (reason.empty()) return true;
  out = picojson::value();
  if (error != nullptr) *error = reason;
  return false;
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_JSON_TEXT_H_
