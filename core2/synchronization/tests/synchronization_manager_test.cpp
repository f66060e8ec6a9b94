#include "synchronization/synchronization_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "async_queue/async_queue.h"
#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "orm/transaction.h"
#include "p2p/p2p_error_command.h"
#include "p2p/p2p_manager.h"
#include "synchronization/start_timer_command.h"
#include "synchronization/sync_blocker.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"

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

// The blocker owner: held from its construction to its destruction (or
// give_back), handed on by a move; one left to a pass is given back by the
// stage that adopts it, once, and adopting with none left holds nothing.
TEST(SyncBlockerTest, HeldForItsOwnersLifeAndGivenBackOnce) {
  synchronization_manager& sync = synchronization_manager::instance();
  ASSERT_TRUE(sync.is_sync_allowed());
  {
    const sync_blocker blocker(sync_blocker::taking::always);
    EXPECT_TRUE(blocker.held());
    EXPECT_FALSE(sync.is_sync_allowed());
    // A second owner only while sync is allowed: none now.
    const sync_blocker refused(sync_blocker::taking::if_allowed);
    EXPECT_FALSE(refused.held());
  }
  EXPECT_TRUE(sync.is_sync_allowed());
  {
    sync_blocker first(sync_blocker::taking::if_allowed);
    ASSERT_TRUE(first.held());
    sync_blocker moved(std::move(first));
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(moved.held());
    first = std::move(moved);
    EXPECT_FALSE(sync.is_sync_allowed());
    first.give_back();
    first.give_back();
    EXPECT_TRUE(sync.is_sync_allowed());
  }
  // A pass: taken by its first stage, given back by its last.
  sync_blocker(sync_blocker::taking::always).leave_to_pass();
  EXPECT_FALSE(sync.is_sync_allowed());
  {
    sync_blocker adopted = sync_blocker::adopt_pass();
    EXPECT_TRUE(adopted.held());
    EXPECT_FALSE(sync.is_sync_allowed());
  }
  EXPECT_TRUE(sync.is_sync_allowed());
  // No pass left: adopting holds nothing, so another holder's blocker stays.
  const sync_blocker other(sync_blocker::taking::always);
  EXPECT_FALSE(sync_blocker::adopt_pass().held());
  EXPECT_FALSE(sync.is_sync_allowed());
}

// The countdown thread is owned: once stop_timer returns it has ended (it
// is joined, not left to end by itself).
TEST(SynchronizationManagerTest, StopJoinsTheCountdownThread) {
  auto threads = [] {
    int n = 0;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    return n;
  };
  // A first thread of the process makes ThreadSanitizer start its own
  // helper thread: made and joined before counting, it is no countdown.
  std::thread([] {}).join();
  const int before = threads();
  {
    synchronization_manager sync;
    sync.set_sync_enabled(true);
    sync.set_timer_tick_for_testing(std::chrono::milliseconds(0));
    sync.start_timer(2, 5);
    EXPECT_EQ(threads(), before + 1);
    sync.stop_timer();
    EXPECT_EQ(threads(), before) << "the countdown thread outlived stop_timer";
    EXPECT_FALSE(sync.is_timer_running());
  }
  EXPECT_EQ(threads(), before);
}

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
  // The countdown holds: the flags the call armed stay to be seen.
  synchronization_manager::instance().set_timer_tick_for_testing(std::chrono::milliseconds(0));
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

// The peer-to-peer manager reports to its listener, the process-wide sync
// manager; the sync views listen to that manager's signals.
TEST(SynchronizationManagerTest, PeerToPeerReportsReachItsSignals) {
  synchronization_manager& sync = synchronization_manager::instance();
  std::vector<int> codes;
  std::vector<bool> connectivity;
  boost::signals2::scoped_connection notification =
      sync.connect_p2p_notification([&](int code) { codes.push_back(code); });
  boost::signals2::scoped_connection status = sync.connect_p2p_status(
      [&](unsigned, unsigned, bool, bool udp) { connectivity.push_back(udp); });
  p2p_manager& p2p = p2p_manager::instance();
  p2p.set_listener(&sync);
  p2p_error_command(-333).execute();
  p2p.listener().get("notify_p2p_status")->notify_p2p_status(3, 3, false, true);
  p2p.listener().get("notify_p2p_status")->notify_p2p_status(6, 0, false, false);
  p2p.set_listener(nullptr);
  EXPECT_EQ(codes, std::vector<int>{-333});
  EXPECT_EQ(connectivity, (std::vector<bool>{true, false}));
}

// Every stream gets a cache file of its own, also for a song the other
// device received (its file name carries the word and a UUID already): an
// older stream of the song may still let go of its file.
TEST(SynchronizationManagerTest, EveryStreamCachesUnderANameOfItsOwn) {
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  struct name_case {
    const char* name;
    std::string file_name;
    std::string tail;  // after "HARMOVANTA", 32 hexadecimal digits and "_"
  } const cases[] = {
      {"an ordinary name", "song.mp3", "song.mp3"},
      {"a received song's name", "HARMOVANTA" + uuid + "_song.mp3", "song.mp3"},
      {"the word and no UUID", "HARMOVANTA Intro.mp3", "HARMOVANTA Intro.mp3"},
      {"the word and too short a UUID", "HARMOVANTA0123_song.mp3", "HARMOVANTA0123_song.mp3"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> names;
    for (int stream = 0; stream < 2; ++stream) {
      const std::string name = synchronization_manager::stream_cache_name(c.file_name);
      ASSERT_EQ(name.size(), 10 + 32 + 1 + c.tail.size()) << name;
      EXPECT_EQ(name.compare(0, 10, "HARMOVANTA"), 0) << name;
      EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 10), 42u) << name;
      EXPECT_EQ(name.substr(42), "_" + c.tail);
      EXPECT_NE(name, c.file_name);
      names.insert(name);
    }
    EXPECT_EQ(names.size(), 2u) << "two streams of the song share a cache file";
  }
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

// The device list as peers replies and device-name replies shape it.
class OnlineDevicesTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    for (const char* name : {"A", "B", "C"})
      exec({"INSERT INTO sync_points (sp_type, sp_name) VALUES (?, ?)",
            {sync_point::type_unknown_store, name}});
    synchronization_manager::lookup_calls calls;
    calls.device_list = [this] { ++name_requests_; };
    sync_.set_lookup_calls(calls);
    sync_.connect_devices_changed([this](const devices_info_t&) { ++announced_; });
  }
  std::vector<std::string> summary() {
    std::vector<std::string> out;
    for (const device_info_t& d : sync_.devices())
      out.push_back(d.device_id + ":" + d.device_name + (d.online ? " online" : " offline"));
    return out;
  }
  std::set<std::int64_t> visible() {
    std::set<std::int64_t> out;
    collections_manager::instance().visible_sync_points(out);
    return out;
  }
  std::int64_t sp(const std::string& name) {
    return number({"SELECT sp_id FROM sync_points WHERE sp_name = ?", {name}});
  }

  synchronization_manager sync_;
  int name_requests_ = 0;
  int announced_ = 0;
};

TEST_F(OnlineDevicesTest, PeersReplyMarksDevicesAndTheNamesReplyAnnounces) {
  sync_.update_device_list({{"B", "Laptop"}, {"C", "Phone"}});
  EXPECT_EQ(announced_, 1);
  sync_.update_online_devices({"A", "B"});
  EXPECT_EQ(summary(),
            (std::vector<std::string>{"A: online", "B:Laptop online", "C:Phone offline"}));
  EXPECT_EQ(announced_, 1) << "a peers reply alone announces nothing";
  EXPECT_EQ(name_requests_, 1) << "the names are asked for";
  sync_.update_device_list({{"A", "Desk"}, {"B", "Laptop"}});
  EXPECT_EQ(summary(), (std::vector<std::string>{"A:Desk online", "B:Laptop online"}));
  EXPECT_EQ(announced_, 2);
}

TEST_F(OnlineDevicesTest, VisibleSyncPointsFollowTheOnlineDevicesOnlyWhenTheyChange) {
  sync_.update_online_devices({"A", "B"});
  EXPECT_EQ(visible(), (std::set<std::int64_t>{sp("A"), sp("B")}));
  collections_manager::instance().set_visible_sync_points({999});
  sync_.update_online_devices({"B", "A"});  // the same devices: the library is not told again
  EXPECT_EQ(visible(), std::set<std::int64_t>{999});
  sync_.update_online_devices({"C"});
  EXPECT_EQ(visible(), std::set<std::int64_t>{sp("C")});
}

TEST_F(OnlineDevicesTest, SyncStateMarksAKnownDeviceSyncing) {
  sync_.update_device_list({{"B", "Laptop"}});
  std::vector<bool> syncing;
  auto heard = sync_.connect_devices_changed([&](const devices_info_t& list) {
    for (const device_info_t& d : list) syncing.push_back(d.syncing);
  });
  sync_.set_sync_state(1, "B");
  sync_.set_sync_state(1, "unknown");  // not in the list: nothing to tell
  sync_.set_sync_state(0, "B");
  EXPECT_EQ(syncing, (std::vector<bool>{true, false}));
  heard.disconnect();
}

TEST(SynchronizationManagerSessionsTest, CountAndSyncWithPeers) {
  synchronization_manager sync;
  sync.set_timer_tick_for_testing(std::chrono::milliseconds(0));
  sync.begin_sync_session();
  sync.begin_sync_session();
  sync.end_sync_session();
  EXPECT_EQ(sync.sync_sessions_count(), 1);
  sync.add_sync_with_peer("X");
  sync.add_sync_with_peer("Y");
  sync.add_sync_with_peer("X");  // asked again: queued once
  EXPECT_EQ(sync.timer_flags() & 1, 1) << "a peer to fetch from arms the timer with flag 1";
  std::vector<std::string> peers;
  sync.take_sync_with_peers(peers);
  EXPECT_EQ(peers, (std::vector<std::string>{"X", "Y"}));
  sync.take_sync_with_peers(peers);
  EXPECT_TRUE(peers.empty());
  sync.stop_timer();
}

TEST(SynchronizationManagerSessionsTest, EndingMoreSessionsThanBegunStopsTheProcess) {
  EXPECT_DEATH(
      {
        synchronization_manager sync;
        sync.end_sync_session();
      },
      "Assertion failed: 0 <= _sync_sessions_count");
}

TEST(SynchronizationManagerPollTest, PostsAtOnceOnlyWhileEnabledAndAgainAfterARestart) {
  synchronization_manager sync;
  std::mutex lock;
  std::vector<bool> asked;  // initiate_p2p of each poll lookup
  synchronization_manager::lookup_calls calls;
  calls.peers = [&](int flag, bool initiate) {
    EXPECT_EQ(flag, 0);
    std::lock_guard<std::mutex> guard(lock);
    asked.push_back(initiate);
  };
  sync.set_lookup_calls(calls);
  auto count = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return asked.size();
  };
  sync.start_peers_polling();  // disabled: no lookup, no count
  sync.stop_peers_polling();
  EXPECT_EQ(count(), 0u);
  sync.set_sync_enabled(true);
  sync.start_peers_polling();
  ASSERT_TRUE(testing::wait_until([&] { return count() == 1; }));
  sync.stop_peers_polling();
  sync.start_peers_polling();
  ASSERT_TRUE(testing::wait_until([&] { return count() == 2; }));
  // Period 300 ticks of 1 ms: the poll asks again by itself.
  sync.set_tick_for_testing(std::chrono::milliseconds(1));
  ASSERT_TRUE(testing::wait_until([&] { return count() >= 3; }));
  sync.stop_peers_polling();
  EXPECT_FALSE(sync.is_polling());
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(asked, std::vector<bool>(asked.size(), false));
}

// A manager whose countdown ticks only when the test says so, and what it
// fired: the flags of its peer lookups and of the start_timer_commands it
// queued, and the timer states it announced.
class SyncTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sync_.set_timer_tick_for_testing(std::chrono::milliseconds(0));
    synchronization_manager::lookup_calls calls;
    calls.peers = [this](int flag, bool initiate) {
      std::lock_guard<std::mutex> guard(lock_);
      lookups_.emplace_back(flag, initiate);
    };
    sync_.set_lookup_calls(calls);
    async_queue::instance().set_post_observer([this](const command& posted) {
      if (auto* c = dynamic_cast<const start_timer_command*>(&posted)) {
        std::lock_guard<std::mutex> guard(lock_);
        deferred_.push_back(c->flags());
      }
    });
    states_ = sync_.connect_timer_state_changed([this](int state) {
      std::lock_guard<std::mutex> guard(lock_);
      announced_.push_back(state);
    });
  }
  void TearDown() override {
    async_queue::instance().set_post_observer({});
    // The deferring commands run on the process's manager: done before exit.
    async_queue::instance().stop();
    sync_.stop_timer();
  }
  // Ticks until the countdown has ended.
  bool run_out(int ticks) {
    sync_.tick_timer_for_testing(ticks);
    return testing::wait_until([&] { return !busy() && sync_.timer_threads_for_testing() == 0; });
  }
  bool busy() {
    std::lock_guard<std::mutex> guard(lock_);
    return announced_.empty() || (announced_.back() != 0 && announced_.back() != -1);
  }
  std::vector<std::pair<int, bool>> lookups() {
    std::lock_guard<std::mutex> guard(lock_);
    return lookups_;
  }
  std::vector<int> deferred() {
    std::lock_guard<std::mutex> guard(lock_);
    return deferred_;
  }
  std::vector<int> announced() {
    std::lock_guard<std::mutex> guard(lock_);
    return announced_;
  }

  synchronization_manager sync_;
  std::mutex lock_;
  std::vector<std::pair<int, bool>> lookups_;
  std::vector<int> deferred_;
  std::vector<int> announced_;
  boost::signals2::scoped_connection states_;
};

TEST_F(SyncTimerTest, RestartWhileCountingAddsTheFlagAndCountsTheNewDelay) {
  sync_.set_sync_enabled(true);
  sync_.start_timer(1, 5);
  sync_.start_timer(2, 0);
  EXPECT_EQ(sync_.timer_flags(), 3);
  // The count restarts at the next tick from 30 instead of 5.
  sync_.tick_timer_for_testing(29);
  EXPECT_FALSE(
      testing::wait_until([&] { return !lookups().empty(); }, std::chrono::milliseconds(300)));
  EXPECT_TRUE(sync_.is_timer_running());
  ASSERT_TRUE(run_out(1));
  EXPECT_EQ(lookups(), (std::vector<std::pair<int, bool>>{{3, true}}));
  EXPECT_EQ(announced(), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(sync_.timer_flags(), 0);
  // Fired: the next start is a new countdown.
  sync_.start_timer(2, 1);
  ASSERT_TRUE(run_out(1));
  EXPECT_EQ(lookups(), (std::vector<std::pair<int, bool>>{{3, true}, {2, true}}));
}

TEST_F(SyncTimerTest, DisabledSyncEndsAtTheFirstTickWithoutPosting) {
  sync_.start_timer(3, 2);
  ASSERT_TRUE(run_out(1));
  EXPECT_EQ(announced(), (std::vector<int>{1, -1}));
  EXPECT_EQ(sync_.timer_flags(), 0);
  EXPECT_TRUE(lookups().empty());
  EXPECT_TRUE(deferred().empty());
}

TEST_F(SyncTimerTest, CountdownHoldsWhileSyncIsBlocked) {
  sync_.set_sync_enabled(true);
  sync_.allow_sync(false);  // an import runs
  sync_.start_timer(2, 3);
  sync_.tick_timer_for_testing(50);
  EXPECT_FALSE(
      testing::wait_until([&] { return !lookups().empty(); }, std::chrono::milliseconds(300)));
  EXPECT_TRUE(sync_.is_timer_running());
  EXPECT_EQ(sync_.timer_flags(), 2);
  sync_.allow_sync(true);
  ASSERT_TRUE(run_out(3));
  EXPECT_EQ(lookups(), (std::vector<std::pair<int, bool>>{{2, true}}));
}

// What the fired timer does with each flag while database transfers with
// some devices run or not: a transfer in flight holds no round back (the
// sync command leaves its device to it and asks the others), so every flag
// asks for the peers at once.
TEST_F(SyncTimerTest, FiredFlagsAskForPeersOrDeferToTheQueue) {
  struct row {
    int flags;
    int sessions;
    bool looks_up;
  } const rows[] = {
      {1, 0, true}, {1, 1, true}, {2, 1, true}, {3, 0, true}, {3, 2, true},
  };
  sync_.set_sync_enabled(true);
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.flags << " with sessions " << r.sessions);
    const std::size_t before_lookups = lookups().size();
    const std::size_t before_deferred = deferred().size();
    for (int i = 0; i < r.sessions; ++i) sync_.begin_sync_session("device-" + std::to_string(i));
    sync_.start_timer(r.flags, 1);
    ASSERT_TRUE(run_out(1));
    for (int i = 0; i < r.sessions; ++i) sync_.end_sync_session("device-" + std::to_string(i));
    if (r.looks_up) {
      ASSERT_EQ(lookups().size(), before_lookups + 1);
      EXPECT_EQ(lookups().back(), std::make_pair(r.flags, true));
      EXPECT_EQ(deferred().size(), before_deferred);
    } else {
      EXPECT_EQ(lookups().size(), before_lookups);
      ASSERT_EQ(deferred().size(), before_deferred + 1);
      EXPECT_EQ(deferred().back(), r.flags);
    }
  }
}

TEST_F(SyncTimerTest, StopEndsARealCountdownAtOnce) {
  sync_.set_sync_enabled(true);
  sync_.set_timer_tick_for_testing(std::chrono::milliseconds(1000));
  sync_.start_timer(3, 0);
  const auto begin = std::chrono::steady_clock::now();
  sync_.stop_timer();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_FALSE(sync_.is_timer_running());
  EXPECT_EQ(announced(), (std::vector<int>{1, -1}));
  sync_.start_timer(3, 0);  // stopped for good
  EXPECT_FALSE(sync_.is_timer_running());
  EXPECT_TRUE(lookups().empty());
}

}  // namespace
}  // namespace core2
