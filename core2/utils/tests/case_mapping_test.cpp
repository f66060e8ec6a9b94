#include "utils/case_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core2 {
namespace {

int utf8_length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

struct CaseRow {
  std::uint32_t cp, lower, upper;
};

TEST(CaseMappingTest, Table) {
  const CaseRow rows[] = {
      {'A', 'a', 'A'},       {'z', 'z', 'Z'},
      {'@', '@', '@'},       {'[', '[', '['},
      {0xC4, 0xE4, 0xC4},    {0xE4, 0xE4, 0xC4},     // Ä ä
      {0xD7, 0xD7, 0xD7},    {0xF7, 0xF7, 0xF7},     // × and ÷ have no case
      {0xDF, 0xDF, 0xDF},    {0xDE, 0xFE, 0xDE},     // ß has no pair; Þ þ
      {0xB5, 0xB5, 0xB5},                            // µ stays
      {0x100, 0x101, 0x100}, {0x101, 0x101, 0x100},  // Ā ā
      {0x130, 0x131, 0x130}, {0x131, 0x131, 0x130},  // İ ı keep their parity pair
      {0x136, 0x137, 0x136}, {0x138, 0x138, 0x138},  // Ķ ķ; ĸ has no pair
      {0x139, 0x13A, 0x139}, {0x13A, 0x13A, 0x139},  // Ĺ ĺ: odd capital
      {0x141, 0x142, 0x141}, {0x142, 0x142, 0x141},  // Ł ł
      {0x143, 0x144, 0x143}, {0x144, 0x144, 0x143},  // Ń ń
      {0x147, 0x148, 0x147}, {0x148, 0x148, 0x147},  // Ň ň
      {0x149, 0x149, 0x149},                         // ŉ has no pair
      {0x14A, 0x14B, 0x14A}, {0x160, 0x161, 0x160},  // Ŋ; Š š
      {0x176, 0x177, 0x176}, {0x177, 0x177, 0x176},  // Ŷ ŷ
      {0x178, 0xFF, 0x178},  {0xFF, 0xFF, 0x178},    // Ÿ ÿ
      {0x179, 0x17A, 0x179}, {0x17D, 0x17E, 0x17D},  // Ź; Ž
      {0x17E, 0x17E, 0x17D}, {0x17F, 0x17F, 0x17F},  // ž; ſ stays
      {0x401, 0x451, 0x401}, {0x451, 0x451, 0x401},  // Ё ё
      {0x410, 0x430, 0x410}, {0x42F, 0x44F, 0x42F},  // А Я
      {0x44F, 0x44F, 0x42F}, {0x402, 0x402, 0x402},  // я; Ђ is not mapped
      {0x391, 0x391, 0x391}, {0x1F600, 0x1F600, 0x1F600},
  };
  for (const CaseRow& r : rows) {
    EXPECT_EQ(lower_codepoint(r.cp), r.lower) << std::hex << r.cp;
    EXPECT_EQ(upper_codepoint(r.cp), r.upper) << std::hex << r.cp;
  }
}

// Conversions run in place, so no mapping may change a character's encoded
// length; and a mapped character maps back to itself (pairs are pairs).
TEST(CaseMappingTest, MappingsKeepLengthAndPairUp) {
  for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
    const std::uint32_t lo = lower_codepoint(cp), up = upper_codepoint(cp);
    ASSERT_EQ(utf8_length(lo), utf8_length(cp)) << std::hex << cp;
    ASSERT_EQ(utf8_length(up), utf8_length(cp)) << std::hex << cp;
    if (lo != cp) {
      ASSERT_EQ(upper_codepoint(lo), cp) << std::hex << cp;
    }
    if (up != cp) {
      ASSERT_EQ(lower_codepoint(up), cp) << std::hex << cp;
    }
  }
}

// Runs `f` on a heap copy of exactly the input's size, so that AddressSanitizer
// sees any read or write past the end.
template <typename F>
std::string on_exact_copy(const std::string& in, F f) {
  std::vector<char> buffer(in.begin(), in.end());
  char* const begin = buffer.data();
  f(begin, begin + buffer.size());
  return std::string(buffer.begin(), buffer.end());
}

struct TextCase {
  std::string in, out;
};

TEST(CaseMappingTest, Utf8ToLower) {
  const TextCase cases[] = {
      {"", ""},
      {"Hello WORLD 42!", "hello world 42!"},
      {"\xc3\x84RGER \xc3\x89T\xc3\xa9", "\xc3\xa4rger \xc3\xa9t\xc3\xa9"},  // ÄRGER ÉTé
      {"\xc5\x81\xc3\x93"
       "D\xc5\xb9",
       "\xc5\x82\xc3\xb3"
       "d\xc5\xba"},                                                               // ŁÓDŹ
      {"\xc5\xb8", "\xc3\xbf"},                                                    // Ÿ
      {"\xd0\x9c\xd0\x98\xd0\xa0 \xd0\x81", "\xd0\xbc\xd0\xb8\xd1\x80 \xd1\x91"},  // МИР Ё
      {"\xce\x91\xe2\x82\xac\xf0\x9f\x98\x80", "\xce\x91\xe2\x82\xac\xf0\x9f\x98\x80"},  // Α€😀 stay
      // Malformed input: stray bytes are copied, the ASCII around them mapped.
      {"A\xc3", "a\xc3"},  // lead byte cut off by the end
      {"\xc3"
       "AB",
       "\xc3"
       "ab"},                      // lead byte without continuation
      {"\xc1\x81Z", "\xc1\x81z"},  // overlong 'A' is not rewritten
      {"\x80\xbfQ", "\x80\xbfq"},  // stray continuation bytes
      {"\xe2\x82", "\xe2\x82"},    // three-byte sequence cut off
  };
  for (const TextCase& c : cases) {
    // In place, on a buffer of exactly the input's size.
    EXPECT_EQ(on_exact_copy(
                  c.in, [](char* b, char* e) { EXPECT_EQ(utf8_to_lower(b, b + (e - b), b), e); }),
              c.out)
        << ::testing::PrintToString(c.in);
    // Into a separate buffer.
    std::vector<char> out(c.in.size());
    const std::string in = c.in;
    char* const written = utf8_to_lower(in.data(), in.data() + in.size(), out.data());
    EXPECT_EQ(std::string(out.data(), written), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(CaseMappingTest, CapitaliseWord) {
  const TextCase cases[] = {
      {"", ""},
      {"rock", "Rock"},
      {"hIP-HOP", "Hip-hop"},
      {"\xc3\xa9LAN", "\xc3\x89lan"},  // élan
      {"\xc3\xbf"
       "ES",
       "\xc5\xb8"
       "es"},                                                    // ÿ becomes Ÿ
      {"\xd1\x80\xd0\x9e\xd0\x9a", "\xd0\xa0\xd0\xbe\xd0\xba"},  // рОК
      {"\xe2\x82\xac"
       "UR",
       "\xe2\x82\xac"
       "ur"},  // € has no case
      {"1ST", "1st"},
      {"\xc3", "\xc3"},  // cut lead byte
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(on_exact_copy(c.in, [](char* b, char* e) { capitalise_word(b, e); }), c.out)
        << ::testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace core2
