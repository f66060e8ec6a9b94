// Commands for the async queue's tests and benchmarks that write what
// happens to them (run, superseded, deleted) into a shared journal, and a
// gate that holds the worker while a test fills the queue.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_TESTS_QUEUE_PROBES_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_TESTS_QUEUE_PROBES_H_

#include <algorithm>
#include <climits>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "async_queue/async_queue.h"

namespace core2 {
namespace testing {

class journal {
 public:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(_lock);
    _events.push_back(event);
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _events;
  }
  bool contains(const std::string& event) const {
    std::lock_guard<std::mutex> guard(_lock);
    return std::find(_events.begin(), _events.end(), event) != _events.end();
  }

 private:
  mutable std::mutex _lock;
  std::vector<std::string> _events;
};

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

// Holds the worker of a queue: `close` posts a command of the highest
// priority that blocks until `open` is called.
class gate {
 public:
  ~gate() { open(); }
  void close(async_queue& queue) {
    queue.add_sequential(new blocker(*this));
    _entered.get_future().wait();
  }
  void open() {
    std::call_once(_opened, [this] { _release.set_value(); });
  }

 private:
  class blocker : public sequential_command {
   public:
    explicit blocker(gate& g)
        : sequential_command(didDefault, INT_MAX), _gate(g), _release(g._release_future) {}
    void execute() override {
      _gate._entered.set_value();
      _release.wait();  // the gate may be gone once this returns
    }

   private:
    gate& _gate;
    std::shared_future<void> _release;
  };

  std::promise<void> _entered;
  std::promise<void> _release;
  std::shared_future<void> _release_future = _release.get_future().share();
  std::once_flag _opened;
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

// Returns when every command queued before the call has left the queue.
inline void drain(async_queue& queue) {
  std::promise<void> done;
  queue.add_sequential(make_call(INT_MIN, [&done] { done.set_value(); }));
  done.get_future().wait();
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_TESTS_QUEUE_PROBES_H_
