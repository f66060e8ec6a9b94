// The congestion window: simulated round trips of answers and losses, with
// and without a queue building up on the way.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "p2p_window.h"

namespace {

// Runs `rounds` round trips: each answers (or loses, one in `lose_every`)
// as many blocks as the window holds, spread over the round trip that
// `rtt_of` gives for the round. Returns the window at the end.
uint32_t simulate(int rounds, const std::function<uint32_t(int)>& rtt_of, unsigned loss_percent,
                  uint32_t seed = 1) {
  p2p_window w;
  p2p_window_init(&w);
  std::mt19937 random(seed);
  uint32_t now = 1000;
  for (int round = 0; round < rounds; ++round) {
    const uint32_t rtt = rtt_of(round);
    const uint32_t blocks = w.blocks;
    for (uint32_t i = 0; i < blocks; ++i) {
      now += rtt / blocks + (i < rtt % blocks ? 1 : 0);
      if (random() % 100 < loss_percent)
        p2p_window_on_loss(&w, now);
      else
        p2p_window_on_answer(&w, rtt, now);
    }
  }
  return w.blocks;
}

TEST(P2pWindow, OpensOnAQuietPathAndClosesOnCongestion) {
  const struct {
    const char* path;
    std::function<uint32_t(int)> rtt_of;
    unsigned loss_percent;
    uint32_t at_least, at_most;
  } table[] = {
      {"100 ms, no loss", [](int) { return 100u; }, 0, P2P_WINDOW_MAX, P2P_WINDOW_MAX},
      {"100 ms, 10 % random loss", [](int) { return 100u; }, 10, P2P_WINDOW_MAX / 2,
       P2P_WINDOW_MAX},
      {"1 ms (loopback)", [](int) { return 1u; }, 0, P2P_WINDOW_MAX, P2P_WINDOW_MAX},
      {"100 ms, half lost", [](int) { return 100u; }, 50, P2P_WINDOW_START, P2P_WINDOW_START},
      // Past 60 blocks the round trip grows with the window: a queue.
      {"a 600 KB/s bottleneck", nullptr, 0, 40, 120},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.path);
    uint32_t blocks;
    if (row.rtt_of) {
      blocks = simulate(60, row.rtt_of, row.loss_percent);
    } else {
      // The round trip is 100 ms plus the time the window's excess over
      // what the bottleneck passes in 100 ms waits in its queue.
      p2p_window w;
      p2p_window_init(&w);
      uint32_t now = 1000;
      for (int round = 0; round < 200; ++round) {
        const uint32_t excess = w.blocks > 50 ? w.blocks - 50 : 0;
        const uint32_t rtt = 100 + excess * 2;
        const uint32_t n = w.blocks;
        for (uint32_t i = 0; i < n; ++i) {
          now += rtt / n + 1;
          p2p_window_on_answer(&w, rtt, now);
        }
      }
      blocks = w.blocks;
    }
    EXPECT_GE(blocks, row.at_least);
    EXPECT_LE(blocks, row.at_most);
  }
}

TEST(P2pWindow, RoomIsWhatTheWindowLeaves) {
  p2p_window w;
  p2p_window_init(&w);
  EXPECT_EQ(p2p_window_room(&w, 0), static_cast<uint32_t>(P2P_WINDOW_START));
  EXPECT_EQ(p2p_window_room(&w, 4), static_cast<uint32_t>(P2P_WINDOW_START - 4));
  EXPECT_EQ(p2p_window_room(&w, P2P_WINDOW_START + 3), 0u);
}

// A request waits 1.2 measured round trips and four deviations (50 ms to
// 500 ms) before it is asked again; nothing is known before the first.
TEST(P2pWindow, ResendWaitFollowsTheMeasuredRoundTrip) {
  const struct {
    const char* path;
    uint32_t a, b;  // alternating round trips
    uint32_t at_least, at_most;
  } table[] = {
      {"steady 100 ms", 100, 100, 170, 170},
      {"steady 1 ms", 1, 1, 51, 51},
      {"100 ms +- 50", 50, 150, 120 + 150, 120 + 250},
      {"wild", 10, 2000, 1000, 2100},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.path);
    p2p_window w;
    p2p_window_init(&w);
    EXPECT_EQ(p2p_window_resend_after(&w), 0u);
    uint32_t now = 1000;
    for (int i = 0; i < 200; ++i) p2p_window_on_answer(&w, i % 2 == 0 ? row.a : row.b, now += 10);
    EXPECT_GE(p2p_window_resend_after(&w), row.at_least);
    EXPECT_LE(p2p_window_resend_after(&w), row.at_most);
  }
}

}  // namespace
