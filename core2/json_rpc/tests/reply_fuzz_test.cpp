#include <gtest/gtest.h>

#include "reply_fuzzer.h"

namespace core2 {
namespace {

// A short run; the long one (100,000 replies per method) is the program
// reply_fuzz in the benchmark folder.
TEST(ReplyFuzzTest, MutatedAndRandomRepliesAreReadWithoutHarm) {
  const testing::fuzz_figures figures = testing::fuzz_replies(1000, 20261212);
  EXPECT_EQ(figures.failure, "");
  EXPECT_EQ(figures.replies, 25u * 1000u);
  // The corpus reaches the readers: many replies still read as responses.
  EXPECT_GT(figures.responses, figures.replies / 10);
  EXPECT_GT(figures.errors, 0u);
}

}  // namespace
}  // namespace core2
