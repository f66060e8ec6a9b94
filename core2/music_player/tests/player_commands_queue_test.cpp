#include "music_player/player_commands_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "music_player/player_commands.h"
#include "music_player/tests/player_fixture.h"
#include "utils/testing/worker_gate.h"

namespace core2 {
namespace {

using testing::call_command;
using testing::drain;

// A track end's posting rule, recording what it decided.
class track_end_probe : public player_command {
 public:
  explicit track_end_probe(std::shared_ptr<std::promise<bool>> advance)
      : player_command(pckTrackEnded), _advance(std::move(advance)) {}
  void on_post(const pending_commands& pending) override {
    _advance->set_value(pc_track_ended::advances(pending));
  }
  void execute() override {}

 private:
  std::shared_ptr<std::promise<bool>> _advance;
};

class PlayerCommandsQueueTest : public ::testing::Test {
 protected:
  player_commands_queue _queue;
};

TEST_F(PlayerCommandsQueueTest, RunsCommandsOneAtATimeInPostingOrder) {
  std::vector<int> order;
  testing::worker_gate gate;
  gate.close([this](std::function<void()> b) { _queue.post(new call_command(10, b)); });
  for (int i = 0; i < 50; ++i) {
    _queue.post(new call_command(i % 15 == 10 ? 0 : i % 15, [&order, i] { order.push_back(i); }));
  }
  gate.open();
  ASSERT_TRUE(drain(_queue));
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// A track end posted while a source change or a skip still waits only ends
// the song. Every queued command counts: the worker taking one of two
// skips leaves the other pending.
TEST_F(PlayerCommandsQueueTest, TrackEndAdvancesOnlyWithoutAWaitingChoice) {
  struct step {
    const char* what;
    int kind;
    int taken;   // commands of the kind the worker has taken
    int queued;  // commands of the kind still waiting
    bool advance;
  };
  const step table[] = {
      {"nothing before it", pckSkip, 0, 0, true},
      {"a skip waiting", pckSkip, 0, 1, false},
      {"a source change waiting", pckSetMusicSource, 0, 1, false},
      {"two skips, the first taken", pckSkip, 1, 1, false},
      {"three skips, two taken", pckSkip, 2, 1, false},
      {"the only skip taken", pckSkip, 1, 0, true},
      {"a pause waiting", pckPause, 0, 1, true},
      {"a track end waiting", pckTrackEnded, 0, 1, true},
  };
  for (const step& s : table) {
    SCOPED_TRACE(s.what);
    // Every command is queued before the worker takes the first one; the
    // worker then stops at `midway`, after the taken ones.
    testing::worker_gate gate;
    gate.close([this](std::function<void()> b) { _queue.post(new call_command(10, b)); });
    for (int i = 0; i < s.taken; ++i) _queue.post(new call_command(s.kind, [] {}));
    auto entered = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    _queue.post(new call_command(10, [entered, released] {
      entered->set_value();
      released.wait();
    }));
    for (int i = 0; i < s.queued; ++i) _queue.post(new call_command(s.kind, [] {}));
    gate.open();
    entered->get_future().wait();
    auto advance = std::make_shared<std::promise<bool>>();
    _queue.post(new track_end_probe(advance));
    EXPECT_EQ(advance->get_future().get(), s.advance);
    release->set_value();
    ASSERT_TRUE(drain(_queue));
  }
}

TEST_F(PlayerCommandsQueueTest, StopLetsTheRunningCommandFinishAndDropsTheRest) {
  std::atomic<int> ran{0};
  testing::worker_gate gate;
  gate.close([this](std::function<void()> b) { _queue.post(new call_command(10, b)); });
  _queue.post(new call_command(pckPlay, [&ran] { ++ran; }));
  std::thread stopper([this] { _queue.stop(); });
  while (!_queue.stopped()) std::this_thread::yield();
  _queue.post(new call_command(pckPlay, [&ran] { ++ran; }));
  gate.open();
  stopper.join();
  _queue.post(new call_command(pckPlay, [&ran] { ++ran; }));
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace core2
