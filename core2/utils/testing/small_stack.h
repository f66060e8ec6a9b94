// Test helper: runs a piece of work on a thread whose stack is as small as
// a real thread's (a civetweb worker's 100 KB, say), so that a test shows
// the work fits there: work that goes beyond the stack ends the test's
// process (a case of its own) with a stack overflow.
//
//   EXPECT_TRUE(testing::run_on_stack(kSmallestParserStack, [&] { parse_json(text, v); }));
//
// Threads: the caller waits for the thread it starts.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_SMALL_STACK_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_SMALL_STACK_H_

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace core2 {
namespace testing {

// False when no thread with such a stack could be started.
inline bool run_on_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  const bool started = sized && pthread_create(
                                    &thread, &attributes,
                                    [](void* w) -> void* {
                                      (*static_cast<const std::function<void()>*>(w))();
                                      return nullptr;
                                    },
                                    const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_SMALL_STACK_H_
