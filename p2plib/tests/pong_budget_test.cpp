// The budget of sessions that PONGs may open: per peer and in all, over a
// sliding minute, and the place a session whose device connected gives
// back.
#include <gtest/gtest.h>

#include <string>

#include "p2p_pong_budget.h"
#include "p2p_test_support.h"

namespace {

using namespace p2p_test;

struct step {
  const char* what;
  const char* peer;
  uint64_t at_ms;
  unsigned times;
  p2p_pong_verdict verdict;  // of each of them
};

TEST(P2pPongBudget, PeersAndAllOpenTheirSessionsWithinASlidingMinute) {
  const uint64_t t0 = 1000000;
  const step steps[] = {
      {"a peer opens its twenty", "a", t0, 20, P2P_PONG_ADMITTED},
      {"and no more", "a", t0 + 1, 1, P2P_PONG_PEER_SPENT},
      {"another peer is not held up", "b", t0 + 2, 20, P2P_PONG_ADMITTED},
      {"the minute's last twenty", "c", t0 + 3, 20, P2P_PONG_ADMITTED},
      {"every place is taken", "d", t0 + 4, 1, P2P_PONG_ALL_SPENT},
      {"for a whole minute", "d", t0 + 59999, 1, P2P_PONG_ALL_SPENT},
      {"then the first twenty places are free", "d", t0 + 60000, 20, P2P_PONG_ADMITTED},
      {"and taken again", "a", t0 + 60000, 1, P2P_PONG_ALL_SPENT},
      {"the peer's own minute is over too", "a", t0 + 60002, 20, P2P_PONG_ADMITTED},
      {"a new minute for the peer", "a", t0 + 60003, 1, P2P_PONG_PEER_SPENT},
  };
  p2p_pong_budget budget{};
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    for (unsigned i = 0; i < s.times; ++i)
      EXPECT_EQ(p2p_pong_budget_take(&budget, bytes(id32(s.peer)), s.at_ms), s.verdict) << i;
  }
}

TEST(P2pPongBudget, AConnectedSessionGivesItsPlaceBack) {
  p2p_pong_budget budget{};
  const std::string a = id32("a"), b = id32("b");
  for (int i = 0; i < P2P_PONG_SESSIONS_PER_PEER; ++i)
    ASSERT_EQ(p2p_pong_budget_take(&budget, bytes(a), 10 + i), P2P_PONG_ADMITTED);
  ASSERT_EQ(p2p_pong_budget_take(&budget, bytes(a), 100), P2P_PONG_PEER_SPENT);
  // Another peer's connection frees nothing of a's.
  p2p_pong_budget_give_back(&budget, bytes(b), 100);
  EXPECT_EQ(p2p_pong_budget_take(&budget, bytes(a), 100), P2P_PONG_PEER_SPENT);
  p2p_pong_budget_give_back(&budget, bytes(a), 100);
  EXPECT_EQ(p2p_pong_budget_take(&budget, bytes(a), 100), P2P_PONG_ADMITTED);
  EXPECT_EQ(p2p_pong_budget_take(&budget, bytes(a), 100), P2P_PONG_PEER_SPENT);
  // A place whose minute is over has nothing to give back.
  p2p_pong_budget_give_back(&budget, bytes(a), 10 + P2P_PONG_BUDGET_MS + 1000);
  EXPECT_EQ(p2p_pong_budget_take(&budget, bytes(a), 100), P2P_PONG_PEER_SPENT);
}

}  // namespace
