// The calls kept while a thread holds the manager's locks: made at once
// outside them, else once the last guard lets go, each once and in order.
#include "p2p/deferred_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core2 {
namespace {

TEST(DeferredCalls, OutsideEveryGuardACallIsMadeAtOnce) {
  std::vector<std::string> made;
  deferred_calls::run([&] { made.push_back("a"); });
  EXPECT_EQ(made, std::vector<std::string>{"a"});
}

TEST(DeferredCalls, UnderGuardsTheCallsWaitForTheLastOneAndKeepTheirOrder) {
  mutex outer_lock, inner_lock;
  std::vector<std::string> made;
  {
    deferred_calls::guard outer(outer_lock);
    deferred_calls::run([&] { made.push_back("1"); });
    {
      deferred_calls::guard inner(inner_lock);
      deferred_calls::run([&] { made.push_back("2"); });
    }
    EXPECT_TRUE(made.empty()) << "made while the outer guard held";
    deferred_calls::run([&] { made.push_back("3"); });
    outer.unlock();
    // Made by the unlock, with the lock free: a call may take it again.
    EXPECT_EQ(made, (std::vector<std::string>{"1", "2", "3"}));
    deferred_calls::run([&] { made.push_back("4"); });
  }
  EXPECT_EQ(made, (std::vector<std::string>{"1", "2", "3", "4"}));
}

// A kept call that calls back (the player asking the manager again while it
// is told of a stream's end) takes the lock, and what it reports follows
// every call kept before it, after it returns.
TEST(DeferredCalls, CallsMadeByAKeptCallFollowTheOthers) {
  mutex lock;
  std::vector<std::string> made;
  {
    deferred_calls::guard held(lock);
    deferred_calls::run([&] {
      made.push_back("first begins");
      {
        deferred_calls::guard again(lock);
        deferred_calls::run([&] { made.push_back("made by the first, under the lock"); });
      }
      deferred_calls::run([&] { made.push_back("made by the first"); });
      made.push_back("first ends");
    });
    deferred_calls::run([&] { made.push_back("second"); });
  }
  EXPECT_EQ(made,
            (std::vector<std::string>{"first begins", "first ends", "second",
                                      "made by the first, under the lock", "made by the first"}));
  // Nothing is left for a later guard to make again.
  { deferred_calls::guard held(lock); }
  EXPECT_EQ(made.size(), 5u);
}

}  // namespace
}  // namespace core2
