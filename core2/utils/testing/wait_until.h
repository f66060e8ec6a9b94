// Test helper: waits for a condition with a time limit, never for a fixed
// time.
//
//   EXPECT_TRUE(testing::wait_until([&] { return done == 1; }));
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_WAIT_UNTIL_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_WAIT_UNTIL_H_

#include <chrono>
#include <thread>

namespace core2 {
namespace testing {

// True once `done()` is; false when `limit` passed first. Asks every 2 ms,
// or every `every` for a question that costs more (another process's
// files, a database read).
template <typename Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(60000),
                std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_WAIT_UNTIL_H_
