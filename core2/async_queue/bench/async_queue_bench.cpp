// The async queue's costs.
//
// Throughput: one thread posts trivial commands (new, virtual execute that
// bumps a counter, delete) as fast as it can while the worker runs them.
// Goal: at least 200,000 commands a second. Baseline in the same process:
// the simplest possible worker queue (mutex, condition variable, FIFO of the
// same kind of heap-allocated command), which has no priorities or keys.
//
// Latency: 1,000 priority-0 commands are queued, the worker starts on them,
// and a priority-100 command is posted; the time from its posting to its
// execution is measured. The baseline is the same probe posted at priority
// 0, which has to wait behind all 1,000.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "async_queue/async_queue.h"
#include "async_queue/tests/queue_probes.h"

namespace {

using core2::async_queue;
using core2::didDefault;
using core2::sequential_command;
using clock_type = std::chrono::steady_clock;

constexpr int kBatch = 10000;

class bump : public sequential_command {
 public:
  explicit bump(std::atomic<long>& counter)
      : sequential_command(didDefault, 0), _counter(counter) {}
  void execute() override { _counter.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<long>& _counter;
};

void BM_AsyncQueueThroughput(benchmark::State& state) {
  async_queue queue;
  std::atomic<long> counter{0};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue.add_sequential(new bump(counter));
    core2::testing::drain(queue);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (counter.load() != state.iterations() * kBatch) state.SkipWithError("lost commands");
}
BENCHMARK(BM_AsyncQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline worker: FIFO, no priorities, no keys, no cancel.
class fifo_worker {
 public:
  fifo_worker() : _thread([this] { run(); }) {}
  ~fifo_worker() {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _stopped = true;
    }
    _wake.notify_one();
    _thread.join();
  }
  void post(core2::command* cmd) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _queue.push_back(cmd);
    }
    _wake.notify_one();
  }

 private:
  void run() {
    for (;;) {
      core2::command* cmd;
      {
        std::unique_lock<std::mutex> guard(_lock);
        _wake.wait(guard, [this] { return _stopped || !_queue.empty(); });
        if (_stopped) return;
        cmd = _queue.front();
        _queue.pop_front();
      }
      cmd->execute();
      delete cmd;
    }
  }

  std::mutex _lock;
  std::condition_variable _wake;
  std::deque<core2::command*> _queue;
  bool _stopped = false;
  std::thread _thread;
};

void BM_FifoWorkerBaseline(benchmark::State& state) {
  fifo_worker worker;
  std::atomic<long> counter{0};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) worker.post(new bump(counter));
    std::promise<void> done;
    worker.post(core2::testing::make_call(0, [&done] { done.set_value(); }));
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FifoWorkerBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posting-to-execution time of one probe of the given priority while the
// worker works through 1,000 queued priority-0 commands.
void probe_latency(benchmark::State& state, int probe_priority) {
  async_queue queue;
  std::atomic<long> counter{0};
  for (auto _ : state) {
    core2::testing::gate held;
    held.close(queue);
    for (int i = 0; i < 1000; ++i) queue.add_sequential(new bump(counter));
    std::promise<clock_type::time_point> ran;
    held.open();
    clock_type::time_point posted = clock_type::now();
    queue.add_sequential(
        core2::testing::make_call(probe_priority, [&ran] { ran.set_value(clock_type::now()); }));
    clock_type::time_point executed = ran.get_future().get();
    state.SetIterationTime(std::chrono::duration<double>(executed - posted).count());
    core2::testing::drain(queue);
  }
}

void BM_Priority100BehindThousandQueued(benchmark::State& state) { probe_latency(state, 100); }
BENCHMARK(BM_Priority100BehindThousandQueued)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

void BM_Priority0BehindThousandQueuedBaseline(benchmark::State& state) { probe_latency(state, 0); }
BENCHMARK(BM_Priority0BehindThousandQueuedBaseline)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
