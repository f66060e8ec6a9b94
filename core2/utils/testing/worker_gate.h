// core2::testing::worker_gate: holds the worker of a queue while a test
// fills the queue. For tests only.
//
// `close` hands the queue, through the test's `post`, a callable for the
// worker to run (posted with a priority that runs first) and returns once
// the worker runs it; the worker then stays inside it until `open`, which
// the gate's end calls too, so no worker is left blocked.
//
//   worker_gate held;
//   held.close([&](auto blocker) { queue.add_sequential(make_call(INT_MAX, blocker)); });
//   ... post what must wait ...
//   held.open();
//
// Thread safety: `close` and `open` from the test's thread; the blocker on
// the worker.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_WORKER_GATE_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_WORKER_GATE_H_

#include <future>
#include <mutex>

namespace core2 {
namespace testing {

class worker_gate {
 public:
  worker_gate() = default;
  ~worker_gate() { open(); }
  worker_gate(const worker_gate&) = delete;
  worker_gate& operator=(const worker_gate&) = delete;

  // Calls post(blocker) once and waits until the worker runs the blocker.
  template <typename Post>
  void close(Post post) {
    std::promise<void>* entered = &_entered;
    std::shared_future<void> released = _released;
    // Once it has told of its start, the blocker touches only its own copy
    // of the release: the gate may be gone by the time it returns.
    post([entered, released] {
      entered->set_value();
      released.wait();
    });
    _entered.get_future().wait();
  }

  void open() {
    std::call_once(_opened, [this] { _release.set_value(); });
  }

 private:
  std::promise<void> _entered;
  std::promise<void> _release;
  std::shared_future<void> _released = _release.get_future().share();
  std::once_flag _opened;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_WORKER_GATE_H_
