#include "utils/murmur_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace core2 {
namespace {

struct HashCase {
  std::string bytes;
  std::uint32_t seed;
  std::uint32_t expected;
};

TEST(MurmurHashTest, Vectors) {
  const HashCase cases[] = {
      {"", 0, 1},  // MurmurHash2 gives 0 here; 0 is answered as 1
      {"a", 0, 0x92685f5e},
      {"ab", 0, 0x1aa14063},
      {"abc", 0, 0x13577c9b},
      {"abcd", 0, 0x26873021},
      {"hello", 0, 0xe56129cb},
      {"hello", 0x9747b28c, 0x7f1ddbbd},
      {"The quick brown fox jumps over the lazy dog", 0, 0x212729d0},
      {"Mot\xc3\xb6rhead", 0, 0xc31432fc},
      {"\xff\xfe\x80", 0, 0xa30efe85},  // tail bytes are taken unsigned
  };
  for (const HashCase& c : cases) {
    EXPECT_EQ(murmur_hash2(c.bytes.data(), c.bytes.size(), c.seed), c.expected) << c.bytes;
  }
}

// What the web service is sent: values of a second, independent
// implementation of its hash, kept as numbers. Empty, tails of one to three
// bytes, whole blocks, bytes from 0x80 on, and two login challenges.
TEST(WebServiceHashTest, KnownAnswers) {
  const std::pair<std::string, std::int32_t> cases[] = {
      {std::string(), 34366537},
      {"a", 1546233300},
      {"abcd", -1410208989},
      {"abcde", -1593199150},
      {std::string("\xff\x80\xfe", 3), 787310286},
      {std::string("\xe4\xb8\xad\xe6\x96\x87\xc3\xa9", 8), 1301396048},
      {"challenge-0123456789", 2017267274},
      {"first-challenge", 762513723},
      {"second-challenge", -1985002782},
  };
  for (const auto& c : cases) EXPECT_EQ(web_service_hash(c.first), c.second) << c.first;
}

TEST(MurmurHashTest, ReadsBlocksFromAnyAlignment) {
  const char text[] = "xxabcdefgh";
  EXPECT_EQ(murmur_hash2(text + 2, 8, 0), murmur_hash2(std::string("abcdefgh").data(), 8, 0));
  EXPECT_EQ(murmur_hash2(text + 3, 4, 0), murmur_hash2("bcde", 4, 0));
}

}  // namespace
}  // namespace core2
