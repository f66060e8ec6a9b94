// log_text: a text from outside (a reply, a message or an id a reply
// carries, a request's text) as it may be written to the log, so that no
// input can put control sequences or binary bytes into it.
//
// Well-formed UTF-8 of printable characters stays as it is; a backslash
// becomes "\\"; every other byte becomes "\xNN": the C0 and C1 controls,
// DEL, the line and paragraph separators and the bidirectional controls
// (each byte of their sequences), U+FFFE and U+FFFF, and every byte of a
// malformed sequence (decoded by the strict policy of utils/utf8.h). At most
// `limit` bytes of the input are shown (a character is never cut); a
// longer text ends in "... (N bytes)".
//
//   write_error_log("deliver: no usable reply: %s", log_text(reply).c_str());
//
// Thread safety: a pure function.
#ifndef HARMOVANTA_CORE2_UTILS_LOG_TEXT_H_
#define HARMOVANTA_CORE2_UTILS_LOG_TEXT_H_

#include <cstddef>
#include <string>

namespace core2 {

// What log lines show of a text from outside at most, in bytes of the text.
constexpr std::size_t kLogTextLimit = 512;

std::string log_text(const char* data, std::size_t size, std::size_t limit = kLogTextLimit);

inline std::string log_text(const std::string& text, std::size_t limit = kLogTextLimit) {
  return log_text(text.data(), text.size(), limit);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_LOG_TEXT_H_
