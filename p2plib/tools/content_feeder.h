// A feeder over bytes held in memory, for the developer tools and
// benchmarks that serve one made-up resource: every request is answered
// from `served_content()` (an empty block past its end).
//
// Threads: set the content before any context serves it; the feeder only
// reads it.
#ifndef HARMOVANTA_P2PLIB_TOOLS_CONTENT_FEEDER_H_
#define HARMOVANTA_P2PLIB_TOOLS_CONTENT_FEEDER_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace p2p_tools {

inline std::string& served_content() {
  static std::string content;
  return content;
}

inline unsigned char feed_content(const unsigned char*, unsigned char, const unsigned char*,
                                  const char*, unsigned char* buffer, uint32_t offset,
                                  uint32_t length, uint32_t* count, void**) {
  const std::string& content = served_content();
  uint32_t n = offset >= content.size()
                   ? 0
                   : std::min<uint32_t>(length, static_cast<uint32_t>(content.size() - offset));
  if (n > 0) std::memcpy(buffer, content.data() + offset, n);
  *count = n;
  return 1;
}

}  // namespace p2p_tools

#endif  // HARMOVANTA_P2PLIB_TOOLS_CONTENT_FEEDER_H_
