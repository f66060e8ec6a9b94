#include "fuzzy/ngram_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core2 {
namespace simstring {
namespace {

std::vector<std::string> ngrams(const std::string& word, int n = 2, bool marks = true) {
  std::vector<std::string> out;
  ngram_generator(n, marks)(word, out);
  return out;
}

typedef std::vector<std::string> list;

TEST(NgramGeneratorTest, DistinctNgramsInByteOrderWithNumberedRepeats) {
  EXPECT_EQ(ngrams("abab"), (list{"\x01"
                                  "a",
                                  "ab", "ab2", "b\x01", "ba"}));
  EXPECT_EQ(ngrams("aaa"), (list{"\x01"
                                 "a",
                                 "a\x01", "aa", "aa2"}));
  EXPECT_EQ(ngrams("bea"), (list{"\x01"
                                 "b",
                                 "a\x01", "be", "ea"}));
  EXPECT_EQ(ngrams("a"), (list{"\x01"
                               "a",
                               "a\x01"}));
  // A repeat counted past 9 keeps counting in decimal.
  const list many = ngrams(std::string(12, 'z'));
  EXPECT_EQ(many.size(), 13u);
  EXPECT_EQ(many.back(), "zz11");
}

TEST(NgramGeneratorTest, WindowsAreCharactersNotBytes) {
  // "été": 3 characters, 5 bytes.
  EXPECT_EQ(ngrams("\xc3\xa9t\xc3\xa9"),
            (list{"\x01\xc3\xa9", "t\xc3\xa9", "\xc3\xa9\x01", "\xc3\xa9t"}));
  // "мир"
  EXPECT_EQ(ngrams("\xd0\xbc\xd0\xb8\xd1\x80").size(), 4u);
  // A word of L characters gives L + 1 bigrams with marks.
  for (const std::string w : {"x", "beat", "beaches", "\xd0\xbc\xd0\xb8\xd1\x80"}) {
    const list g = ngrams(w);
    std::size_t chars = 0;
    for (unsigned char c : w) chars += (c & 0xC0) != 0x80;
    EXPECT_EQ(g.size(), chars + 1) << w;
  }
}

TEST(NgramGeneratorTest, OtherLengthsAndNoMarks) {
  EXPECT_EQ(ngrams("abc", 3), (list{"\x01\x01"
                                    "a",
                                    "\x01"
                                    "ab",
                                    "abc", "bc\x01", "c\x01\x01"}));
  EXPECT_EQ(ngrams("abc", 2, false), (list{"ab", "bc"}));
  // Without marks a word shorter than n is padded to one window.
  EXPECT_EQ(ngrams("a", 3, false), (list{"a\x01\x01"}));
  EXPECT_EQ(ngrams("abcd", 1, false), (list{"a", "b", "c", "d"}));
}

// A cut multi-byte sequence at the end of a word is one short character;
// nothing is read past the word.
TEST(NgramGeneratorTest, CutSequenceStaysInsideTheWord) {
  EXPECT_EQ(ngrams("a\xe2\x82", 2, false), (list{"a\xe2\x82"}));
  EXPECT_EQ(ngrams("\xf0", 1, false), (list{"\xf0"}));
}

}  // namespace
}  // namespace simstring
}  // namespace core2
