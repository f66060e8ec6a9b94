/*
 * Checks the UTF-8 functions at two levels: single sequences against tables of code point, length
 * and fault, and whole texts against utfcpp as the reference. The whole-text tests add random
 * strings from fixed seeds, so a failure returns with the same bytes on the next run. Inputs are
 * passed as begin and end pointers, which lets a test cut a text anywhere without a terminator.
 */
#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include <utf8.h>

namespace core2 {
namespace {

// A refusal shows as code point 0 with nothing consumed, so a loop over a text has to stop or step
// on by itself, or it would meet the same byte forever.
struct DecodeCase {
  std::string bytes;
  std::uint32_t cp;  // 0: refused
  int advance;       // bytes consumed
};

TEST(Utf8Test, DecodesOrRefusesOneSequence) {
  // For e2 82 ac the payloads are 0x2, 0x02 and 0x2c, and 0x2000 + 0x80 + 0x2c gives 0x20AC. For
  // f4 90 80 80 they give 0x100000 + 0x10000 = 0x110000, the first value past the allowed range.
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
    // The cursor is taken by reference and moves only when a character is accepted, so its
    // distance from begin is the number of bytes consumed.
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
  // The bound leaves out the last byte, ac, which is still in the buffer: a decoder that looked
  // past the bound would answer 0x20AC here and move to begin + 4.
  EXPECT_EQ(utf8_next_or_zero(cursor, begin + 3), 0u);
  EXPECT_EQ(cursor, begin + 1);
}

// What each policy makes of the first character of malformed (and some
// well-formed) input: its code point and the bytes it consumes.
TEST(Utf8Test, PoliciesOverMalformedInput) {
  struct outcome {
    std::uint32_t cp;
    std::uint32_t length;
  };
  const std::uint32_t R = kUtf8Replacement;
  // Strict refuses with code point 0 and length 0. Replace takes the continuation bytes behind a
  // faulty lead along with it, so c0 af af af z becomes one U+FFFD of length 4, ending before z; a
  // byte that is no lead at all, such as 80 or ff, goes alone. Skip also answers U+FFFD but
  // consumes a single byte whatever the fault, so its next step starts inside the broken sequence.
  const struct {
    const char* name;
    std::string bytes;
    // The same bytes e2 82 are cut_off at the end of the input but bad_continuation before z. The
    // byte f5 counts as a four-byte lead and so ends as above_max, while f8 and ff are bad_lead.
    utf8_fault fault;  // as strict sees it
    // Lenient joins the low bits without checking them: e2 82 z gives 0x2000 + 0x80 + 0x3a =
    // 0x20BA, swallowing the z. At the end of the input it joins what is there, so e2 82 gives 2 *
    // 64 + 2 = 0x82, and a byte without followers stands for itself.
    outcome strict, replace, skip, lenient;
  } cases[] = {
      {"ASCII", "Az", utf8_fault::none, {'A', 1}, {'A', 1}, {'A', 1}, {'A', 1}},
      {"two bytes", "\xc3\xa4!", utf8_fault::none, {0xE4, 2}, {0xE4, 2}, {0xE4, 2}, {0xE4, 2}},
      {"U+10FFFF",
       "\xf4\x8f\xbf\xbf",
       utf8_fault::none,
       {0x10FFFF, 4},
       {0x10FFFF, 4},
       {0x10FFFF, 4},
       {0x10FFFF, 4}},
      {"U+FFFE",
       "\xef\xbf\xbe",
       utf8_fault::noncharacter,
       {0, 0},
       {0xFFFE, 3},
       {0xFFFE, 3},
       {0xFFFE, 3}},
      {"overlong NUL", "\xc0\x80z", utf8_fault::overlong, {0, 0}, {R, 2}, {R, 1}, {0, 2}},
      {"overlong '/' and more continuations",
       "\xc0\xaf\xaf\xafz",
       utf8_fault::overlong,
       {0, 0},
       {R, 4},
       {R, 1},
       {0x2F, 2}},
      {"overlong in three bytes",
       "\xe0\x80\xaf",
       utf8_fault::overlong,
       {0, 0},
       {R, 3},
       {R, 1},
       {0x2F, 3}},
      {"overlong in four bytes",
       "\xf0\x80\x80\xaf",
       utf8_fault::overlong,
       {0, 0},
       {R, 4},
       {R, 1},
       {0x2F, 4}},
      {"surrogate U+D800",
       "\xed\xa0\x80z",
       utf8_fault::surrogate,
       {0, 0},
       {R, 3},
       {R, 1},
       {0xD800, 3}},
      {"surrogate U+DFFF",
       "\xed\xbf\xbf",
       utf8_fault::surrogate,
       {0, 0},
       {R, 3},
       {R, 1},
       {0xDFFF, 3}},
      {"above U+10FFFF",
       "\xf4\x90\x80\x80",
       utf8_fault::above_max,
       {0, 0},
       {R, 4},
       {R, 1},
       {0x110000, 4}},
      {"lead 0xF5",
       "\xf5\x80\x80\x80",
       utf8_fault::above_max,
       {0, 0},
       {R, 4},
       {R, 1},
       {0x140000, 4}},
      {"truncated by the end", "\xe2\x82", utf8_fault::cut_off, {0, 0}, {R, 2}, {R, 1}, {0x82, 2}},
      {"truncated four bytes",
       "\xf0\x9f\x98",
       utf8_fault::cut_off,
       {0, 0},
       {R, 3},
       {R, 1},
       {0x7D8, 3}},
      {"lead alone at the end", "\xf0", utf8_fault::cut_off, {0, 0}, {R, 1}, {R, 1}, {0xF0, 1}},
      {"truncated by another byte",
       "\xe2\x82z",
       utf8_fault::bad_continuation,
       {0, 0},
       {R, 2},
       {R, 1},
       {0x20BA, 3}},
      {"lead followed by a lead",
       "\xc3\xc3\xa4",
       utf8_fault::bad_continuation,
       {0, 0},
       {R, 1},
       {R, 1},
       {0xC3, 2}},
      {"continuation byte as lead",
       "\x80\x80z",
       utf8_fault::bad_lead,
       {0, 0},
       {R, 1},
       {R, 1},
       {0x80, 1}},
      {"never a lead byte", "\xff\x80", utf8_fault::bad_lead, {0, 0}, {R, 1}, {R, 1}, {0xFF, 1}},
      {"five-byte lead",
       "\xf8\x88\x80\x80\x80",
       utf8_fault::bad_lead,
       {0, 0},
       {R, 1},
       {R, 1},
       {0xF8, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* begin = c.bytes.data();
    const char* end = begin + c.bytes.size();
    const utf8_char strict = utf8_decode<utf8_policy::strict>(begin, end);
    const utf8_char replace = utf8_decode<utf8_policy::replace>(begin, end);
    const utf8_char skip = utf8_decode<utf8_policy::skip>(begin, end);
    const utf8_char lenient = utf8_decode<utf8_policy::lenient>(begin, end);
    EXPECT_EQ(strict.fault, c.fault);
    EXPECT_EQ(strict.cp, c.strict.cp);
    EXPECT_EQ(strict.length, c.strict.length);
    EXPECT_EQ(replace.cp, c.replace.cp);
    EXPECT_EQ(replace.length, c.replace.length);
    EXPECT_EQ(skip.cp, c.skip.cp);
    EXPECT_EQ(skip.length, c.skip.length);
    EXPECT_EQ(lenient.cp, c.lenient.cp);
    EXPECT_EQ(lenient.length, c.lenient.length);
    // Lenient reports no fault even for malformed bytes, so its caller cannot learn from the
    // result that the input was broken.
    EXPECT_EQ(lenient.fault, utf8_fault::none);
    // Only strict sees U+FFFE as a fault; otherwise the policies agree on
    // whether a sequence is malformed.
    const utf8_fault shared = c.fault == utf8_fault::noncharacter ? utf8_fault::none : c.fault;
    EXPECT_EQ(replace.fault, shared);
    EXPECT_EQ(skip.fault, shared);
  }
}

// Walking any bytes with any policy but strict consumes at least one byte a
// step and ends exactly at the end.
TEST(Utf8Test, EveryPolicyButStrictWalksAnyBytesToTheEnd) {
  std::string all;
  // Counting down puts another high byte behind each one above c0, while c0 itself is followed by
  // the whole run of continuation bytes from bf to 80.
  for (int b = 255; b >= 0; --b) all += static_cast<char>(b);
  // One whole three-byte sequence and a four-byte one without its last byte, so that the cuts also
  // fall inside well-formed beginnings.
  all += "\xe2\x82\xac\xf0\x9f\x98";
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    const char* const end = all.data() + cut;
    for (auto decode :
         {&utf8_decode<utf8_policy::replace, char>, &utf8_decode<utf8_policy::skip, char>,
          &utf8_decode<utf8_policy::lenient, char>}) {
      const char* p = all.data();
      while (p < end) {
        const utf8_char c = decode(p, end);
        // These checks must be fatal: a length of 0 would keep the loop running forever, and one
        // past the end would carry p out of the range.
        ASSERT_GE(c.length, 1u);
        ASSERT_LE(c.length, static_cast<std::uint32_t>(end - p));
        p += c.length;
      }
      ASSERT_EQ(p, end);
    }
  }
}

// Up to 9 bytes drawn from lead, continuation and stray bytes of every
// kind of sequence.
std::string random_bytes(std::mt19937& rng) {
  // The bytes are picked to meet at the borders: c0 starts overlong forms, ed a0 a surrogate, f4
  // 90 a value above U+10FFFF, and ef bf bf is U+FFFF. Bytes drawn evenly from all 256 would
  // seldom line up like this.
  static const unsigned char alphabet[] = {'a',  0x80, 0xbf, 0xc0, 0xc3, 0xa9, 0xe0,
                                           0xe2, 0x82, 0xac, 0xed, 0xa0, 0xef, 0xbf,
                                           0xf0, 0x9f, 0xf4, 0x90, 0xf5, 0xff};
  std::string s(rng() % 10, '\0');
  for (char& b : s) b = static_cast<char>(alphabet[rng() % sizeof alphabet]);
  return s;
}

// The replace policy over whole texts: utfcpp's replace_invalid, and with
// a dropped cut-off end the same but for that end's U+FFFD.
TEST(Utf8Test, MakeValidIsUtfcppsReplaceInvalid) {
  const std::string R = "\xef\xbf\xbd";
  const struct {
    // The two results differ only when the end of the text cuts a sequence off: ab e2 82 becomes
    // ab with U+FFFD, or just ab. In a e2 82 z the sequence is broken by z and not by the end, so
    // both keep the replacement.
    std::string in, replaced, dropped;
  } cases[] = {
      {"", "", ""},
      {"ok \xc3\xa9\xe2\x82\xac", "ok \xc3\xa9\xe2\x82\xac", "ok \xc3\xa9\xe2\x82\xac"},
      {"a\x80\x80z", "a" + R + R + "z", "a" + R + R + "z"},
      {"a\xc0\xaf\xafz", "a" + R + "z", "a" + R + "z"},
      {"a\xe2\x82z", "a" + R + "z", "a" + R + "z"},
      {"ab\xe2\x82", "ab" + R, "ab"},
      {"ab\xf0", "ab" + R, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const char* begin = c.in.data();
    const char* end = begin + c.in.size();
    EXPECT_EQ(utf8_make_valid(begin, end, utf8_cut_end::replace), c.replaced);
    EXPECT_EQ(utf8_make_valid(begin, end, utf8_cut_end::drop), c.dropped);
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    const std::string s = random_bytes(rng);
    std::string theirs;
    // The reference also writes U+FFFD for a cut-off end, so it is compared with the replace
    // ending and not with drop.
    utf8::replace_invalid(s.begin(), s.end(), std::back_inserter(theirs));
    ASSERT_EQ(utf8_make_valid(s.data(), s.data() + s.size(), utf8_cut_end::replace), theirs)
        << ::testing::PrintToString(s);
  }
}

// Validity is what utfcpp calls valid, with the two noncharacters
// U+FFFE and U+FFFF allowed as it allows them.
TEST(Utf8Test, IsValidAgreesWithUtfcpp) {
  // Two null pointers make an empty range, and an empty text is valid.
  EXPECT_TRUE(utf8_is_valid(nullptr, nullptr));
  // Includes ef bf be, U+FFFE, which the strict policy refuses: valid here does not mean that
  // strict accepts every character.
  const std::string ok = "ok \xc3\xa9\xe2\x82\xac\xef\xbf\xbe\xf0\x9f\x8e\xb5";
  EXPECT_TRUE(utf8_is_valid(ok.data(), ok.data() + ok.size()));
  for (const std::string bad :
       {"a\x80", "\xc0\xaf", "\xed\xa0\x80", "ab\xe2\x82", "\xf4\x90\x80\x80"})
    EXPECT_FALSE(utf8_is_valid(bad.data(), bad.data() + bad.size()))
        << ::testing::PrintToString(bad);
  std::mt19937 rng(12);
  for (int round = 0; round < 20000; ++round) {
    const std::string s = random_bytes(rng);
    ASSERT_EQ(utf8_is_valid(s.data(), s.data() + s.size()), utf8::is_valid(s.begin(), s.end()))
        << ::testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace core2
