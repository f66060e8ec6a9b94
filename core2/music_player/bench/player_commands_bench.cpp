// The player command queue's posting cost, and a storm of seeks.
//
// A GUI call posts a command and must return at once even while the player
// thread is busy opening a file. Measured: the time to post one trivial
// command while the worker is held inside a long command (so the FIFO
// grows), against the baseline of posting while the worker idles and runs
// each command at once. Goal: posting while busy costs no more than 2x the
// idle post; it never waits for the running command.
//
// Seek storm: a seek slider dragged fast posts thousands of seeks. Measured:
// 10,000 seeks posted at once and drained by the player core, over a
// renderer whose seek costs 2 ms (a graph seek through FFmpeg costs a few),
// against the baseline of a single seek drained. Goal: the storm drains in
// under a second, within a few seeks' time of the baseline, as a pending
// seek is replaced by a newer one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "audio_renderer/audio_renderer.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_player/music_player_impl.h"
#include "music_player/player_commands.h"
#include "music_player/player_commands_queue.h"
#include "utils/testing/temp_dir.h"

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

// A renderer whose seek takes 2 ms of work; nothing else costs anything.
class slow_seek_renderer : public core2::audio_renderer {
 public:
  bool open(const std::string& path, bool) override {
    set_path(path);
    return true;
  }
  void play() override {}
  void pause() override {}
  void stop() override {}
  void seek(std::int64_t ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
    _position.store(ms);
    seeks.fetch_add(1, std::memory_order_relaxed);
  }
  std::int64_t position() override { return _position.load(); }
  void set_volume(double) override {}
  int id() override { return 1; }

  std::atomic<long> seeks{0};

 private:
  std::atomic<std::int64_t> _position{0};
};

// Waits until every command posted to `queue` before has run.
void drain(player_commands_queue& queue) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  queue.post(new call([done] { done->set_value(); }));
  ran.wait();
}

void BM_SeekStorm(benchmark::State& state) {
  core2::testing::temp_dir dir;
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  player_commands_queue queue;
  slow_seek_renderer renderer;
  {
    core2::music_player_impl core(queue);
    core.use_renderer(&renderer);
    core.set_listen_sink({});
    queue.post(new core2::pc_play(core));  // the play state, with nothing to play
    drain(queue);
    const int seeks = static_cast<int>(state.range(0));
    for (auto _ : state) {
      for (int i = 1; i <= seeks; ++i) queue.post(new core2::pc_seek(core, i * 10));
      drain(queue);
    }
    state.counters["renderer_seeks_per_storm"] =
        static_cast<double>(renderer.seeks.load()) / static_cast<double>(state.iterations());
    core.shutdown();
  }
}
BENCHMARK(BM_SeekStorm)
    ->Arg(1)
    ->Arg(10000)
    ->UseRealTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
