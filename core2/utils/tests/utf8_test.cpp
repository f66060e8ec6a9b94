#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace core2 {
namespace {

struct DecodeCase {
  std::string bytes;
  std::uint32_t cp;  // 0: refused
  int advance;       // bytes consumed
};

TEST(Utf8Test, DecodesOrRefusesOneSequence) {
  const DecodeCase cases[] = {
      {"", 0, 0},
      {"A", 'A', 1},
      {"\xc3\xa4", 0xE4, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xc3", 0, 0},              // cut off by the end
      {"\xe2\x82", 0, 0},          // cut off by the end
      {"\xc3\x41", 0, 0},          // bad continuation byte
      {"\x80", 0, 0},              // continuation byte as lead
      {"\xff", 0, 0},              // never a lead byte
      {"\xc0\x80", 0, 0},          // overlong NUL
      {"\xe0\x80\xaf", 0, 0},      // overlong '/'
      {"\xed\xa0\x80", 0, 0},      // surrogate U+D800
      {"\xef\xbf\xbe", 0, 0},      // U+FFFE
      {"\xef\xbf\xbf", 0, 0},      // U+FFFF
      {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
  };
  for (const DecodeCase& c : cases) {
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const unsigned char* cursor = begin;
    EXPECT_EQ(utf8_next_or_zero(cursor, begin + c.bytes.size()), c.cp)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(cursor - begin, c.advance) << testing::PrintToString(c.bytes);
  }
}

// The end bound is respected even when the bytes behind it would complete
// the sequence.
TEST(Utf8Test, NeverReadsPastTheEnd) {
  const std::string text = "a\xe2\x82\xac";
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* cursor = begin;
  EXPECT_EQ(utf8_next_or_zero(cursor, begin + 3), 'a');
  EXPECT_EQ(utf8_next_or_zero(cursor, begin + 3), 0u);
  EXPECT_EQ(cursor, begin + 1);
}

}  // namespace
}  // namespace core2
