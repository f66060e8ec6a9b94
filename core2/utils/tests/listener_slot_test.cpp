#include "utils/listener_slot.h"

#include <gtest/gtest.h>

#include <string>

namespace core2 {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class heard {
 public:
  virtual ~heard() = default;
  virtual void tell(int value) = 0;
};

class counter : public heard {
 public:
  void tell(int value) override { total += value; }
  int total = 0;
};

// Before the wiring and after the take-back a call names what it skipped;
// in between it reaches the listener handed in.
TEST(ListenerSlotTest, ACallWithoutAListenerIsLoggedAndSkipped) {
  enable_info_log();
  listener_slot<heard> slot;
  CaptureStdout();
  EXPECT_EQ(slot.get("tell"), nullptr);
  EXPECT_NE(GetCapturedStdout().find("listener_slot: tell: no listener, skipped"),
            std::string::npos);

  counter listener;
  {
    scoped_listener<heard> wired(slot, listener);
    EXPECT_TRUE(slot.is_set());
    CaptureStdout();
    slot.get("tell")->tell(3);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(listener.total, 3);
  }
  EXPECT_FALSE(slot.is_set());
  EXPECT_EQ(slot.get("tell"), nullptr);
}

}  // namespace
}  // namespace core2
