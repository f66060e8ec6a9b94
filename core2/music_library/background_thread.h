// Marks the calling thread as background work of the library (the search
// index build, the re-query of open lists after library changes): a batch
// thread is not preempted on waking the threads that serve the user, such
// as the one that loads the windows a scrolling view asks for, and those
// preempt it when they wake.
//
// Threads: call it on the thread itself, once, at its start.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_BACKGROUND_THREAD_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_BACKGROUND_THREAD_H_

#include <pthread.h>
#include <sched.h>

namespace core2 {

inline void run_as_background_thread() {
  sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_BACKGROUND_THREAD_H_
