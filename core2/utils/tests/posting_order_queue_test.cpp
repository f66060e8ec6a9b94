/*
 * Tests the posting-order queue through the order in which entries come out: higher priorities
 * leave first, and entries of equal priority leave in the order they were posted.
 */
#include "utils/posting_order_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core2 {
namespace {

std::string drain(posting_order_queue<char>& queue) {
  std::string order;
  while (!queue.empty()) order += queue.pop().item;
  return order;
}

TEST(PostingOrderQueueTest, HigherPrioritiesFirstThenPostingOrder) {
  posting_order_queue<char> queue;
  // Priority 100 gives d, then 20 gives a, c, e, g, and 0 gives b, f.
  const std::vector<std::pair<char, int>> posts = {
      {'a', 20}, {'b', 0}, {'c', 20}, {'d', 100}, {'e', 20}, {'f', 0}, {'g', 20}};
  for (const auto& [item, priority] : posts) queue.push(item, priority);
  EXPECT_EQ(drain(queue), "dacegbf");
}

// An entry put back keeps its place among those of its priority.
TEST(PostingOrderQueueTest, PutBackEntryKeepsItsPlace) {
  posting_order_queue<char> queue;
  for (char c : std::string("abc")) queue.push(c, 50);
  const auto first = queue.pop();
  // Posted before the popped entry goes back, so d would come out ahead of a if putting an entry
  // back counted as a new post.
  queue.push('d', 50);
  queue.push(first);
  EXPECT_EQ(drain(queue), "abcd");
}

TEST(PostingOrderQueueTest, TakeAllEmptiesTheQueue) {
  posting_order_queue<char> queue;
  queue.push('a', 1);
  queue.push('b', 2);
  EXPECT_EQ(queue.entries().size(), 2u);
  EXPECT_EQ(queue.take_all().size(), 2u);
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace core2
