#include "utils/nocase_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace core2 {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

int compare(const std::string& a, const std::string& b) {
  return nocase_compare(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                        b.data());
}

struct CompareCase {
  const char* a;
  const char* b;
  int expected;  // sign of the result
};

TEST(NocaseCompareTest, Table) {
  const CompareCase cases[] = {
      {"ABC", "abc", 0},
      {"abc", "abcd", -1},
      {"abd", "ABC", 1},
      {"", "", 0},
      {"", "a", -1},
      {"\xc3\x84rger", "\xc3\xa4rger", 0},          // Ä = ä
      {"\xc3\x89t\xc3\xa9", "zebra", 1},            // É folds to é, after z
      {"\xc3\x97", "\xc3\xb7", -1},                 // × is not folded, differs from ÷
      {"\xd0\x81\xd0\x96", "\xd1\x91\xd0\xb6", 0},  // ЁЖ = ёж
      {"\xc4\x80", "\xc4\x81", 0},                  // Ā = ā
      {"\xc5\x81\xc3\xb3"
       "d\xc5\xba",
       "\xc5\x82\xc3\xb3"
       "d\xc5\xba",
       0},                           // Łódź = łódź
      {"\xc5\x81", "\xc5\x82", 0},   // Ł = ł
      {"\xc5\x82", "\xc5\x83", -1},  // ł differs from Ń
      {"\xc4\xba", "\xc4\xbb", -1},  // ĺ differs from Ļ
      {"\xc4\xb9", "\xc4\xba", 0},   // Ĺ = ĺ
      {"\xc5\xbd", "\xc5\xbe", 0},   // Ž = ž
      {"\xc5\xb8", "\xc3\xbf", 0},   // Ÿ = ÿ
      {"a\xff"
       "b",
       "a\xff"
       "c",
       0},                  // equal up to an undecodable byte
      {"a\xff", "a", 1},    // length difference
      {"a\xff", "ab", -1},  // 0 is below any character
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(sign(compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

// Equal folded sequences answer the byte-length difference, which is 0:
// folding never changes a character's encoded length.
TEST(NocaseCompareTest, EqualTextsAnswerZeroExactly) {
  EXPECT_EQ(compare("\xd0\x90\xd0\x91\xd0\x92", "\xd0\xb0\xd0\xb1\xd0\xb2"), 0);
  EXPECT_EQ(compare("Hello World", "hELLO wORLD"), 0);
}

}  // namespace
}  // namespace core2
