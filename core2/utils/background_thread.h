// Marks the calling thread as background work (the search index build, the
// re-query of open lists after library changes, the read-ahead producer of
// playback): a batch thread does not preempt, on waking, the threads that
// serve the user (the audio callback, the loader of the windows a
// scrolling view asks for), and those preempt it when they wake.
//
// Threads: call it on the thread itself, once, at its start.
#ifndef HARMOVANTA_CORE2_UTILS_BACKGROUND_THREAD_H_
#define HARMOVANTA_CORE2_UTILS_BACKGROUND_THREAD_H_

#include <pthread.h>
#include <sched.h>

namespace core2 {

inline void run_as_background_thread() {
  sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_BACKGROUND_THREAD_H_
