// The player command queue's posting cost.
//
// A GUI call posts a command and must return at once even while the player
// thread is busy opening a file. Measured: the time to post one trivial
// command while the worker is held inside a long command (so the FIFO
// grows), against the baseline of posting while the worker idles and runs
// each command at once. Goal: posting while busy costs no more than 2x the
// idle post; it never waits for the running command.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "music_player/player_commands_queue.h"

namespace {

using core2::player_command;
using core2::player_commands_queue;

class call : public player_command {
 public:
  explicit call(std::function<void()> f) : player_command(3), _f(std::move(f)) {}
  void execute() override { _f(); }

 private:
  std::function<void()> _f;
};

class bump : public player_command {
 public:
  explicit bump(std::atomic<long>& n) : player_command(3), _n(n) {}
  void execute() override { _n.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<long>& _n;
};

void BM_PostWhileIdle(benchmark::State& state) {
  player_commands_queue queue;
  std::atomic<long> ran{0};
  for (auto _ : state) queue.post(new bump(ran));
  queue.stop();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostWhileIdle)->UseRealTime()->Iterations(1000000);

void BM_PostWhileBusy(benchmark::State& state) {
  player_commands_queue queue;
  std::atomic<long> ran{0};
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::promise<void> entered;
  queue.post(new call([&entered, released] {
    entered.set_value();
    released.wait();
  }));
  entered.get_future().wait();
  for (auto _ : state) queue.post(new bump(ran));
  release->set_value();
  queue.stop();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostWhileBusy)->UseRealTime()->Iterations(1000000);

}  // namespace
