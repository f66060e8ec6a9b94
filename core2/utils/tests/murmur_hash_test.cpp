#include "utils/murmur_hash.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(MurmurHashTest, ReadsBlocksFromAnyAlignment) {
  const char text[] = "xxabcdefgh";
  EXPECT_EQ(murmur_hash2(text + 2, 8, 0), murmur_hash2(std::string("abcdefgh").data(), 8, 0));
  EXPECT_EQ(murmur_hash2(text + 3, 4, 0), murmur_hash2("bcde", 4, 0));
}

}  // namespace
}  // namespace core2
