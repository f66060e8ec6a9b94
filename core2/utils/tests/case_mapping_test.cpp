#include "utils/case_mapping.h"

#include <gtest/gtest.h>

namespace core2 {
namespace {

int utf8_length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

struct CaseRow {
  std::uint32_t cp, lower, upper;
};

TEST(CaseMappingTest, Table) {
  const CaseRow rows[] = {
      {'A', 'a', 'A'},       {'z', 'z', 'Z'},         {'@', '@', '@'},
      {'[', '[', '['},       {0xC4, 0xE4, 0xC4},      {0xE4, 0xE4, 0xC4},  // Ä ä
      {0xD7, 0xD7, 0xD7},    {0xF7, 0xF7, 0xF7},      // × and ÷ have no case
      {0xDF, 0xDF, 0xDF},    {0xDE, 0xFE, 0xDE},      // ß has no pair; Þ þ
      {0xB5, 0xB5, 0xB5},                             // µ stays
      {0x100, 0x101, 0x100}, {0x101, 0x101, 0x100},   // Ā ā
      {0x130, 0x131, 0x130}, {0x131, 0x131, 0x130},   // İ ı keep their parity pair
      {0x136, 0x137, 0x136}, {0x138, 0x138, 0x138},   // Ķ ķ; ĸ has no pair
      {0x139, 0x13A, 0x139}, {0x13A, 0x13A, 0x139},   // Ĺ ĺ: odd capital
      {0x141, 0x142, 0x141}, {0x142, 0x142, 0x141},   // Ł ł
      {0x143, 0x144, 0x143}, {0x144, 0x144, 0x143},   // Ń ń
      {0x147, 0x148, 0x147}, {0x148, 0x148, 0x147},   // Ň ň
      {0x149, 0x149, 0x149},                          // ŉ has no pair
      {0x14A, 0x14B, 0x14A}, {0x160, 0x161, 0x160},   // Ŋ; Š š
      {0x176, 0x177, 0x176}, {0x177, 0x177, 0x176},   // Ŷ ŷ
      {0x178, 0xFF, 0x178},  {0xFF, 0xFF, 0x178},     // Ÿ ÿ
      {0x179, 0x17A, 0x179}, {0x17D, 0x17E, 0x17D},   // Ź; Ž
      {0x17E, 0x17E, 0x17D}, {0x17F, 0x17F, 0x17F},   // ž; ſ stays
      {0x401, 0x451, 0x401}, {0x451, 0x451, 0x401},   // Ё ё
      {0x410, 0x430, 0x410}, {0x42F, 0x44F, 0x42F},   // А Я
      {0x44F, 0x44F, 0x42F}, {0x402, 0x402, 0x402},   // я; Ђ is not mapped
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

}  // namespace
}  // namespace core2
