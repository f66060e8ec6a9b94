#include "utils/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utf8.h>

namespace core2 {
namespace {

// What a log line shows of a text from outside: printable UTF-8 as it is,
// every other byte escaped, so that the line is valid UTF-8 without a
// control character, and a text that is long shows its head only.
TEST(LogTextTest, BytesThatAreNotPrintableUtf8AreEscaped) {
  struct text_case {
    const char* what;
    std::string text;
    std::string shown;
    std::size_t limit;
  };
  const std::vector<text_case> cases = {
      {"plain", "no usable reply", "no usable reply", 512},
      {"printable UTF-8",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5 \xf0\x9f\x98\x80",
       512},
      {"a gzip body's head", std::string("\x1f\x8b\x08\x00\x00", 5), "\\x1f\\x8b\\x08\\x00\\x00",
       512},
      {"line breaks and a terminal sequence", "a\nb\r\x1b[31m", "a\\x0ab\\x0d\\x1b[31m", 512},
      {"DEL and a C1 control", "\x7f\xc2\x9b", "\\x7f\\xc2\\x9b", 512},
      {"a bidirectional override and a line separator",
       "a\xe2\x80\xae"
       "b\xe2\x80\xa8",
       "a\\xe2\\x80\\xaeb\\xe2\\x80\\xa8", 512},
      {"a noncharacter", "\xef\xbf\xbf", "\\xef\\xbf\\xbf", 512},
      {"a bad continuation", "\xc3(", "\\xc3(", 512},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", 512},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", 512},
      {"cut off at the end", "ab\xe6\x97", "ab\\xe6\\x97", 512},
      {"a NUL inside", std::string("a\0b", 3), "a\\x00b", 512},
      {"a backslash stays unambiguous", "C:\\x41", "C:\\\\x41", 512},
      {"a long text shows its head", std::string(600, 'x'),
       std::string(512, 'x') + "... (600 bytes)", 512},
      {"a character is never cut",
       "ab\xe6\x97\xa5"
       "c",
       "ab\xe6\x97\xa5... (6 bytes)", 3},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = log_text(c.text.data(), c.text.size(), c.limit);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(utf8::is_valid(shown.begin(), shown.end()));
    for (const char b : shown) EXPECT_GE(static_cast<unsigned char>(b), 0x20u);
  }
  EXPECT_EQ(log_text(std::string(700, 'y')), std::string(kLogTextLimit, 'y') + "... (700 bytes)");
}

}  // namespace
}  // namespace core2
