#include "synchronization/synchronization_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/started_library.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

// One step of a blocker sequence: "A+" allow_sync(true), "A-"
// allow_sync(false), "T+" / "T-" try_allow_sync, with the answer expected
// from a try.
struct blocker_step {
  std::string op;
  bool answer = true;
};

struct blocker_case {
  const char* name;
  std::vector<blocker_step> steps;
  bool allowed;
};

class BlockerCounterTest : public ::testing::TestWithParam<blocker_case> {};

TEST_P(BlockerCounterTest, SequenceGivesAllowedState) {
  synchronization_manager sync;
  for (const blocker_step& step : GetParam().steps) {
    const bool release = step.op[1] == '+';
    if (step.op[0] == 'A') {
      sync.allow_sync(release);
    } else {
      EXPECT_EQ(sync.try_allow_sync(release), step.answer) << step.op;
    }
  }
  EXPECT_EQ(sync.is_sync_allowed(), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, BlockerCounterTest,
    ::testing::Values(blocker_case{"Fresh", {}, true},
                      blocker_case{"OneBlockerTaken", {{"A-"}}, false},
                      blocker_case{"TakenAndGivenBack", {{"A-"}, {"A+"}}, true},
                      blocker_case{"TwoTakenOneBack", {{"A-"}, {"A-"}, {"A+"}}, false},
                      blocker_case{"TryTakesWhileAllowed", {{"T-", true}}, false},
                      blocker_case{"TryRefusedWhileBlocked", {{"T-", true}, {"T-", false}}, false},
                      blocker_case{"TryGiveBackWhileAllowed", {{"T+", true}}, true},
                      blocker_case{
                          "TryGiveBackRefusedWhileBlocked", {{"A-"}, {"T+", false}}, false},
                      // Give-backs without a blocker out leave no credit behind...
                      blocker_case{"GiveBacksFirstThenTake", {{"A+"}, {"A+"}, {"A-"}}, false},
                      // ...so after two imports (the second refused its blocker) both gave
                      // one back, the next import still blocks sync.
                      blocker_case{"RefusedImportGivesBack",
                                   {{"T-", true}, {"T-", false}, {"A+"}, {"A+"}, {"T-", true}},
                                   false},
                      blocker_case{"AllBack", {{"T-", true}, {"A-"}, {"A+"}, {"A+"}}, true}),
    [](const ::testing::TestParamInfo<blocker_case>& info) { return info.param.name; });

TEST(SynchronizationManagerTest, StateChangedFollowsFlipsOfTheAllowedState) {
  synchronization_manager sync;
  sync.allow_sync(true);
  EXPECT_FALSE(sync.state_changed());
  sync.allow_sync(false);
  EXPECT_TRUE(sync.state_changed());
  sync.reset_state_changed();
  sync.allow_sync(false);
  EXPECT_FALSE(sync.state_changed());
  sync.allow_sync(true);
  sync.allow_sync(true);
  EXPECT_TRUE(sync.state_changed());
}

TEST(SynchronizationManagerTest, StartTimerLogsMergesFlagsAndAnnounces) {
  enable_info_log();
  synchronization_manager sync;
  std::vector<int> states;
  sync.connect_timer_state_changed([&](int state) { states.push_back(state); });
  ::testing::internal::CaptureStdout();
  sync.start_timer(1, 5);
  EXPECT_EQ(sync.timer_flags(), 1);
  EXPECT_EQ(sync.timer_delay(), 5);
  sync.start_timer(2, 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" synchronization_manager::start_timer: flag = 1\n"), std::string::npos);
  EXPECT_NE(out.find(" synchronization_manager::start_timer: flag = 2\n"), std::string::npos);
  EXPECT_EQ(sync.timer_flags(), 3);
  EXPECT_EQ(sync.timer_delay(), synchronization_manager::default_delay);
  sync.stop_timer();
  EXPECT_EQ(sync.timer_flags(), 0);
  // A stopped timer cannot be started again.
  sync.start_timer(2, 0);
  EXPECT_EQ(sync.timer_flags(), 0);
  EXPECT_EQ(states, (std::vector<int>{synchronization_manager::timer_started,
                                      synchronization_manager::timer_restarted,
                                      synchronization_manager::timer_stopped}));
}

TEST(SynchronizationManagerTest, ShutdownDisconnectsEverySignal) {
  synchronization_manager sync;
  int calls = 0;
  sync.connect_timer_state_changed([&](int) { ++calls; });
  sync.connect_p2p_notification([&](int) { ++calls; });
  sync.connect_sync_notification([&](int) { ++calls; });
  sync.connect_get_song_result([&](int, std::int64_t, bool) { ++calls; });
  sync.connect_stream([&](int, const stream_data&, unsigned) { ++calls; });
  sync.connect_stream_state([&](unsigned) { ++calls; });
  sync.connect_stream_progress([&](std::int64_t, unsigned, unsigned) { ++calls; });
  sync.connect_library_changed([&] { ++calls; });
  sync.connect_p2p_status([&](unsigned, unsigned, bool, bool) { ++calls; });
  sync.connect_devices_changed([&](const devices_info_t&) { ++calls; });
  sync.connect_songs_changed([&](const std::set<std::int64_t>&) { ++calls; });

  auto emit_all = [&] {
    sync.notify_p2p(1);
    sync.notify_get_song(0, 1, false);
    sync.notify_stream(1, stream_data{}, 0);
    sync.notify_stream_state(1);
    sync.notify_stream_progress(1, 2, 1);
    sync.notify_p2p_status(1, 1, false, true);
    sync.notify_devices(devices_info_t(1));
    sync.notify_songs_changed({1});
  };
  emit_all();
  EXPECT_EQ(calls, 8);
  calls = 0;
  sync.shutdown();
  emit_all();
  sync.start_timer(2, 0);
  EXPECT_EQ(calls, 0);
}

TEST(SynchronizationManagerTest, EmptySongSetIsNotAnnounced) {
  synchronization_manager sync;
  int calls = 0;
  sync.connect_songs_changed([&](const std::set<std::int64_t>&) { ++calls; });
  sync.notify_songs_changed({});
  EXPECT_EQ(calls, 0);
}

using NotifyLibraryChangedTest = testing::started_library;

TEST_F(NotifyLibraryChangedTest, ReachesSlotsOnTheCallingThread) {
  auto& sync = synchronization_manager::instance();
  int calls = 0;
  sync.connect_library_changed([&] { ++calls; });
  sync.notify_library_changed();
  EXPECT_EQ(calls, 1);
}

TEST_F(NotifyLibraryChangedTest, InsideATransactionStopsTheProcess) {
  EXPECT_DEATH(
      {
        orm::transaction t(db());
        synchronization_manager::instance().notify_library_changed();
      },
      "Assertion failed: dbo_manager::instance \\(\\)\\.dbo\\(\\)\\.is_autocommit\\(\\)");
}

}  // namespace
}  // namespace core2
