#include "fuzzy/text_normalization.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include <utf8.h>

namespace core2 {
namespace simstring {
namespace {

const std::string kFFFD = "\xef\xbf\xbd";

std::string sanitise(const std::string& s) { return sanitise_utf8(s.data(), s.data() + s.size()); }

TEST(TextNormalizationTest, SanitiseReplacesInvalidSequences) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "plain \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a" + kFFFD + "b"},  // never a lead byte
      {"a\x80\x80"
       "b",
       "a" + kFFFD + kFFFD + "b"},  // each stray continuation byte
      {"a\xc3"
       "b",
       "a" + kFFFD + "b"},  // incomplete sequence
      {"a\xe2\x82"
       "b",
       "a" + kFFFD + "b"},  // incomplete, continuation skipped
      {"a\xc0\xaf"
       "b",
       "a" + kFFFD + "b"},  // overlong
      {"a\xed\xa0\x80"
       "b",
       "a" + kFFFD + "b"},  // surrogate
      {"a\xf4\x90\x80\x80"
       "b",
       "a" + kFFFD + "b"},  // above U+10FFFF
      // Cut off by the end: the copy ends, without a replacement.
      {"ab\xc3", "ab"},
      {"ab\xe2\x82", "ab"},
      {"ab\xf0\x9f\x98", "ab"},
      {"\xf0", ""},
      {"a\xff\xe2\x82", "a" + kFFFD},
      // Not cut: a complete sequence, or stray bytes, at the end.
      {"ab\xe2\x82\xac", "ab\xe2\x82\xac"},
      {"ab\x80", "ab" + kFFFD},
      {"ab\xf0\x9f\x98\x80\x80", "ab\xf0\x9f\x98\x80" + kFFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitise(c.in), c.out) << ::testing::PrintToString(c.in);
}

// On random bytes the result is always valid UTF-8, and it is utfcpp's
// replace_invalid except for the replacement utfcpp appends for a sequence
// cut off by the end.
TEST(TextNormalizationTest, SanitiseAgreesWithUtfcppButForACutEnd) {
  std::mt19937 rng(5);
  const unsigned char alphabet[] = {'a',  ' ',  0x80, 0xbf, 0xc3, 0xa9, 0xc0, 0xe2, 0x82,
                                    0xac, 0xed, 0xa0, 0xf0, 0x9f, 0xf4, 0x90, 0xff};
  for (int round = 0; round < 20000; ++round) {
    std::string s(rng() % 10, '\0');
    for (char& c : s) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    const std::string ours = sanitise(s);
    ASSERT_TRUE(utf8::is_valid(ours.begin(), ours.end())) << ::testing::PrintToString(s);
    std::string theirs;
    utf8::replace_invalid(s.begin(), s.end(), std::back_inserter(theirs));
    if (ours != theirs) {
      ASSERT_EQ(ours + kFFFD, theirs) << ::testing::PrintToString(s);
      // ...and then the input really ends in a cut sequence: a valid lead
      // byte followed by too few continuation bytes.
      std::size_t p = s.size();
      while (p > 0 && (static_cast<unsigned char>(s[p - 1]) & 0xC0) == 0x80) --p;
      ASSERT_GT(p, 0u) << ::testing::PrintToString(s);
      const unsigned char lead = static_cast<unsigned char>(s[p - 1]);
      ASSERT_TRUE(lead >= 0xC0 && lead < 0xF8) << ::testing::PrintToString(s);
    }
  }
}

TEST(TextNormalizationTest, NormaliseLowerCasesWithTheLibraryMapping) {
  EXPECT_EQ(normalise_text("The BEAT \xc3\x84RGER \xc5\x81\xc3\x93"
                           "D\xc5\xb9 \xd0\x9c\xd0\x98\xd0\xa0"),
            "the beat \xc3\xa4rger \xc5\x82\xc3\xb3"
            "d\xc5\xba \xd0\xbc\xd0\xb8\xd1\x80");
  EXPECT_EQ(normalise_text("AB\xff"
                           "CD\xc3"),
            "ab" + kFFFD + "cd");
}

}  // namespace
}  // namespace simstring
}  // namespace core2
