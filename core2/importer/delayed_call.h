// core2::delayed_call: runs one function a fixed delay after it was asked
// for, on a thread of its own that its owner joins.
//
// At most one call is pending: scheduling again replaces the pending
// function and starts the delay anew. shutdown drops what is pending, wakes
// the thread and joins it, so nothing runs after it returns; the destructor
// does the same. A function replaced, dropped or run is destroyed without
// the timer's lock held, so what it holds may do work as it goes.
//
//   delayed_call retry(std::chrono::seconds(1));
//   retry.schedule([] { post_again(); });
//
// Threads: every member may be called from any thread but the timer's own
// (a function run by the timer must not call shutdown). The function runs
// on the timer's thread without the timer's lock held, so it may schedule
// again.
#ifndef HARMOVANTA_CORE2_IMPORTER_DELAYED_CALL_H_
#define HARMOVANTA_CORE2_IMPORTER_DELAYED_CALL_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

class delayed_call {
 public:
  explicit delayed_call(std::chrono::milliseconds delay) : _delay(delay) {}
  ~delayed_call() { shutdown(); }

  delayed_call(const delayed_call&) = delete;
  delayed_call& operator=(const delayed_call&) = delete;

  // Runs `fn` once, the delay from now, unless replaced or shut down
  // before. False after shutdown (`fn` is dropped).
  bool schedule(std::function<void()> fn) EXCLUDES(_lock);
  // Whether a function waits for its time.
  bool is_pending() EXCLUDES(_lock);
  // Whether no function waits and none runs: whatever a function did (a
  // command it posted) is done before this answers true.
  bool is_idle() EXCLUDES(_lock);
  // Drops the pending function and joins the thread. Later calls return at
  // once.
  void shutdown() EXCLUDES(_lock);

 private:
  void run() EXCLUDES(_lock);

  const std::chrono::milliseconds _delay;
  mutex _lock;
  std::condition_variable _wake;
  std::function<void()> _pending GUARDED_BY(_lock);
  std::chrono::steady_clock::time_point _due GUARDED_BY(_lock);
  bool _stopped GUARDED_BY(_lock) = false;
  // A function runs on the timer's thread.
  bool _running GUARDED_BY(_lock) = false;
  // Started by the first schedule.
  std::thread _thread GUARDED_BY(_lock);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_DELAYED_CALL_H_
