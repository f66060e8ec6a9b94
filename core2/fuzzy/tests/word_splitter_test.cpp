/*
 * Checks word_splitter by running whole texts through the start(), next() and word() cycle and
 * comparing the words collected. One splitter serves many texts in turn, so the tests also rely on
 * start() clearing earlier state.
 */
#include "fuzzy/word_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core2 {
namespace simstring {
namespace {

std::vector<std::string> split(word_splitter& s, const std::string& text) {
  std::vector<std::string> words;
  // The splitter keeps pointers into `text`, so the reference must stay valid until the loop ends.
  s.start(text);
  while (s.next()) words.push_back(s.word());
  return words;
}

typedef std::vector<std::string> list;

TEST(WordSplitterTest, SplitsAtDelimitersOnly) {
  word_splitter s(" \t\r\n");
  const struct {
    std::string text;
    list words;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"beat", {"beat"}},
      {"  the\tbeat \r\ngoes  on ", {"the", "beat", "goes", "on"}},
      {"rock'n'roll, vol.2 (live)", {"rock'n'roll,", "vol.2", "(live)"}},
      {"\xc3\xa9t\xc3\xa9 \xd0\xbc\xd0\xb8\xd1\x80",
       {"\xc3\xa9t\xc3\xa9", "\xd0\xbc\xd0\xb8\xd1\x80"}},
      {std::string("one two\0three", 13), {"one", "two"}},  // a text ends at NUL
  };
  for (const auto& c : cases) EXPECT_EQ(split(s, c.text), c.words) << c.text;
}

TEST(WordSplitterTest, MultiByteDelimitersAndTheLastOnePassed) {
  word_splitter s("\xc2\xb7/");  // middle dot and slash
  EXPECT_EQ(split(s,
                  "a\xc2\xb7"
                  "b/c"),
            (list{"a", "b", "c"}));
  // Needs a named string: start() is deleted for temporaries.
  const std::string text = "x/\xc2\xb7y";
  s.start(text);
  EXPECT_EQ(s.last_delimiter(), 0u);
  ASSERT_TRUE(s.next());
  ASSERT_TRUE(s.next());
  EXPECT_EQ(s.word(), "y");
  // One next() passed the slash, then U+00B7; the code point is recorded, not its bytes C2 B7.
  EXPECT_EQ(s.last_delimiter(), 0xB7u);
}

TEST(WordSplitterTest, CutSequenceAtTheEndStaysInTheWord) {
  word_splitter s(" ");
  const std::string text = "ab \xe2\x82";
  EXPECT_EQ(split(s, text), (list{"ab", "\xe2\x82"}));
}

}  // namespace
}  // namespace simstring
}  // namespace core2
