#include "utils/unicode_normal_form.h"

#include <gtest/gtest.h>

#include <string>

namespace core2 {
namespace {

struct FormRow {
  const char* what;
  std::string nfc, nfd;
};

// Each text in both forms; both forms of it give these.
TEST(UnicodeNormalFormTest, BothFormsOfEachText) {
  const FormRow rows[] = {
      {"ASCII is its own form", "Road Trip", "Road Trip"},
      {"an accent", "Beyonc\xC3\xA9", "Beyonce\xCC\x81"},
      {"a capital with an accent",
       "\xC3\x89"
       "dith Piaf",
       "E\xCC\x81"
       "dith Piaf"},
      {"two marks on one letter (their canonical order)", "\xE1\xBB\x87", "e\xCC\xA3\xCC\x82"},
      {"a Hangul syllable", "\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1"},
      {"the empty text", "", ""},
  };
  for (const FormRow& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(utf8_nfc(r.nfc), r.nfc);
    EXPECT_EQ(utf8_nfc(r.nfd), r.nfc);
    EXPECT_EQ(utf8_nfd(r.nfc), r.nfd);
    EXPECT_EQ(utf8_nfd(r.nfd), r.nfd);
    EXPECT_TRUE(same_nfc(r.nfc, r.nfd));
  }
  // The marks in another order are the same text.
  EXPECT_EQ(utf8_nfc("e\xCC\x82\xCC\xA3"), "\xE1\xBB\x87");
}

TEST(UnicodeNormalFormTest, OtherTextsStayApart) {
  EXPECT_FALSE(same_nfc("Beyonce", "Beyonc\xC3\xA9"));
  EXPECT_FALSE(same_nfc("beyonc\xC3\xA9", "Beyonc\xC3\xA9"));  // case is not folded here
  // A compatibility character is not its canonical look-alike: the ligature
  // "fi" stays itself in normal form C.
  EXPECT_FALSE(same_nfc("\xEF\xAC\x81", "fi"));
}

// Bytes that are no UTF-8 are passed through as they are; the text around
// them is normalised.
TEST(UnicodeNormalFormTest, MalformedBytesPassThrough) {
  const std::string bad = "e\xCC\x81 \xFF\xFE x\xC3";
  EXPECT_EQ(utf8_nfc(bad), "\xC3\xA9 \xFF\xFE x\xC3");
  const std::string cut("a\0b\xCC", 4);
  EXPECT_EQ(utf8_nfc(cut), cut);
}

}  // namespace
}  // namespace core2
