#include "core_handler_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "gui_test.h"

namespace {

// A wrapped handler is dropped once the gate is closed, also when the
// wrapper outlives the gate (a core signal still holding it).
TEST(CoreHandlerGate, CallsAfterCloseAreDropped) {
  int calls = 0;
  std::function<void(int)> handler;
  {
    CoreHandlerGate gate;
    handler = gate.wrap([&calls](int n) { calls += n; });
    handler(2);
    EXPECT_EQ(calls, 2);
    gate.close();
    handler(3);
    EXPECT_EQ(calls, 2);
  }
  handler(5);
  EXPECT_EQ(calls, 2);
}

// close() returns only after a call under way on another thread has ended:
// the handler, held inside until the closing thread is on its way, never
// sees the close finished.
TEST(CoreHandlerGate, CloseWaitsForACallUnderWay) {
  CoreHandlerGate gate;
  std::atomic<bool> entered{false}, release{false}, closing{false}, closed{false};
  std::atomic<bool> closedSeenInside{false};
  auto handler = gate.wrap([&] {
    entered = true;
    while (!release) std::this_thread::yield();
    closedSeenInside = closed.load();
  });
  std::thread core([&] { handler(); });
  ASSERT_TRUE(gui_test::waitUntil([&] { return entered.load(); }));
  std::thread owner([&] {
    closing = true;
    gate.close();
    closed = true;
  });
  ASSERT_TRUE(gui_test::waitUntil([&] { return closing.load(); }));
  release = true;
  core.join();
  owner.join();
  EXPECT_FALSE(closedSeenInside);
  EXPECT_TRUE(closed);
}

}  // namespace
