// core2::testing::polling_probe: asks a question again and again on a
// thread of its own, so that a test can tell whether it was answered in
// time even when the question itself waits (for a lock held across a slow
// call, say). For tests only.
//
//   testing::polling_probe asking([&] { return queue.size() == 1; });
//   EXPECT_TRUE(asking.answered_within(std::chrono::seconds(5)));
//   ... let go of what a waiting question waits for ...
//   asking.finish();
//
// Thread safety: one test thread makes, asks and finishes it.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_POLLING_PROBE_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_POLLING_PROBE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "utils/testing/wait_until.h"

namespace core2 {
namespace testing {

class polling_probe {
 public:
  explicit polling_probe(std::function<bool()> question)
      : _thread([this, question = std::move(question)] {
          while (!_done && !_answered) {
            if (question()) _answered = true;
            std::this_thread::yield();
          }
        }) {}
  // Joins the thread: whatever a waiting question waits for must be let go
  // first.
  ~polling_probe() { finish(); }
  polling_probe(const polling_probe&) = delete;
  polling_probe& operator=(const polling_probe&) = delete;

  // Whether the question answered true within `limit`.
  bool answered_within(std::chrono::milliseconds limit) {
    return wait_until([this] { return _answered.load(); }, limit);
  }

  // Stops asking and joins the thread (after its question returns).
  void finish() {
    _done = true;
    if (_thread.joinable()) _thread.join();
  }

 private:
  std::atomic<bool> _done{false};
  std::atomic<bool> _answered{false};
  std::thread _thread;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_POLLING_PROBE_H_
