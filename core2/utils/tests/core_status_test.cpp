#include "utils/core_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "utils/log.h"

namespace core2 {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The status is process-wide: every test starts from an empty mask and
// records what its own slot receives.
class CoreStatusTest : public testing::Test {
 protected:
  void SetUp() override {
    core_status::set(0xFFFFFFFFu, false);
    connection_ = core_status::connect([this](int mask) {
      ++signals_;
      last_mask_ = mask;
    });
  }
  void TearDown() override { connection_.disconnect(); }

  std::atomic<int> signals_{0};
  std::atomic<int> last_mask_{-1};
  boost::signals2::scoped_connection connection_;
};

// Strips the 24-character time and the blank from every captured line.
std::vector<std::string> messages(const std::string& captured) {
  std::vector<std::string> out;
  std::istringstream in(captured);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line.size() > kLogTimeLength ? line.substr(kLogTimeLength + 1) : line);
  return out;
}

TEST_F(CoreStatusTest, OneChangeGivesOneSignalAndSevenLines) {
  enable_info_log();
  CaptureStdout();
  core_status::set(core_status::importing | core_status::uploading, true);
  std::vector<std::string> lines = messages(GetCapturedStdout());

  EXPECT_EQ(signals_, 1);
  EXPECT_EQ(last_mask_, 17);
  std::vector<std::string> expected = {">>>>> STATUS CHANGED <<<<<",
                                       "importing: yes",
                                       "artwork downloading: no",
                                       "fingerprinting: no",
                                       "synchronizing: no",
                                       "uploading: yes",
                                       "feeding db: no"};
  EXPECT_EQ(lines, expected);
}

TEST_F(CoreStatusTest, UnchangedMaskNeitherSignalsNorLogs) {
  core_status::set(core_status::synchronizing, true);
  ASSERT_EQ(signals_, 1);
  enable_info_log();
  CaptureStdout();
  core_status::set(core_status::synchronizing, true);  // already set
  core_status::set(core_status::feeding_db, false);    // already clear
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(signals_, 1);
}

TEST_F(CoreStatusTest, ClearingReportsTheRemainingMask) {
  core_status::set(core_status::fingerprinting | core_status::artwork_downloading, true);
  core_status::set(core_status::fingerprinting, false);
  EXPECT_EQ(signals_, 2);
  EXPECT_EQ(last_mask_, 2);
}

// Changes decided in one order and made in another end as the last decision
// says; an unchanged mask still counts as the latest made.
TEST_F(CoreStatusTest, AStaleChangeInOrderIsDropped) {
  core_status::order in;
  core_status::set_in_order(core_status::importing, true, in, 2);   // decided second
  core_status::set_in_order(core_status::importing, false, in, 1);  // decided first
  EXPECT_EQ(core_status::get(), core_status::importing);
  core_status::set_in_order(core_status::importing, true, in, 3);  // no change
  core_status::set_in_order(core_status::importing, false, in, 3);
  EXPECT_EQ(core_status::get(), core_status::importing);
  core_status::set_in_order(core_status::importing, false, in, 4);
  EXPECT_EQ(core_status::get(), 0u);
  EXPECT_EQ(signals_, 2);
}

// Threads that set and clear distinct bits at the same time never lose one:
// odd threads finish with their bit set, even threads with it clear.
TEST_F(CoreStatusTest, ConcurrentChangesNeverLoseABit) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::uint32_t bit = 1u << t;
      for (int i = 0; i < kRounds; ++i) {
        core_status::set(bit, true);
        core_status::set(bit, false);
      }
      if (t % 2 == 1) core_status::set(bit, true);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(last_mask_, 0xAA);
  EXPECT_EQ(signals_, kThreads * kRounds * 2 + kThreads / 2);
}

// A slot may read and change the status: the signal is made with no lock
// held, and the change a slot makes is signalled after the one it saw.
TEST_F(CoreStatusTest, ASlotMayReadAndChangeTheStatus) {
  std::vector<int> seen;
  std::vector<std::uint32_t> read;
  boost::signals2::scoped_connection chained = core_status::connect([&](int mask) {
    seen.push_back(mask);
    read.push_back(core_status::get());
    if (mask == static_cast<int>(core_status::importing))
      core_status::set(core_status::fingerprinting, true);
  });
  std::atomic<bool> done{false};
  std::thread changer([&] {
    core_status::set(core_status::importing, true);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  if (!done) {
    changer.detach();  // stuck on the status lock: nothing more to learn
    FAIL() << "a slot that reads the status dead-locked";
  }
  changer.join();
  EXPECT_EQ(seen, (std::vector<int>{1, 5}));
  EXPECT_EQ(read, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_EQ(last_mask_, 5);
  EXPECT_EQ(signals_, 2);
}

}  // namespace
}  // namespace core2
