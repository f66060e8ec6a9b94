// Commands for the async queue's tests and benchmarks that write what
// happens to them (run, superseded, deleted) into a shared journal
// (utils/testing/journal.h), and a gate that holds the worker while a test
// fills the queue.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_TESTS_QUEUE_PROBES_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_TESTS_QUEUE_PROBES_H_

#include <climits>
#include <future>
#include <string>

#include "async_queue/async_queue.h"
#include "utils/testing/journal.h"
#include "utils/testing/worker_gate.h"

namespace core2 {
namespace testing {

// Writes "run <name>" when it runs and "gone <name>" when deleted.
class named_command : public sequential_command {
 public:
  named_command(journal& log, std::string name, int priority, int db_id = didDefault)
      : sequential_command(db_id, priority), _log(log), _name(std::move(name)) {}
  ~named_command() override { _log.add("gone " + _name); }
  void execute() override { _log.add("run " + _name); }

 private:
  journal& _log;
  std::string _name;
};

// As named_command, and writes "discard <name><-<replacement>" when
// superseded.
class named_discardable : public discardable_command {
 public:
  named_discardable(journal& log, std::string name, int key, int priority)
      : discardable_command(key, didDefault, priority), _log(log), _name(std::move(name)) {}
  ~named_discardable() override { _log.add("gone " + _name); }
  void execute() override { _log.add("run " + _name); }
  void on_discard(discardable_command* replacement) override {
    _log.add("discard " + _name + "<-" + static_cast<named_discardable*>(replacement)->_name);
  }

 private:
  journal& _log;
  std::string _name;
};

// Runs a callable when executed.
template <typename F>
class call_command : public sequential_command {
 public:
  call_command(int priority, F f) : sequential_command(didDefault, priority), _f(std::move(f)) {}
  void execute() override { _f(); }

 private:
  F _f;
};

template <typename F>
sequential_command* make_call(int priority, F f) {
  return new call_command<F>(priority, std::move(f));
}

// Holds the worker of a queue: `close` posts a command of the highest
// priority that blocks until `open` is called.
class gate : public worker_gate {
 public:
  void close(async_queue& queue) {
    worker_gate::close(
        [&queue](auto blocker) { queue.add_sequential(make_call(INT_MAX, blocker)); });
  }
};

// Returns when every command queued before the call has left the queue.
inline void drain(async_queue& queue) {
  std::promise<void> done;
  queue.add_sequential(make_call(INT_MIN, [&done] { done.set_value(); }));
  done.get_future().wait();
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_TESTS_QUEUE_PROBES_H_
