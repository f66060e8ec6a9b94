// core2::async_queue: the core's one command worker.
//
// Database work that must not run on the caller's thread, or must not run
// twice for the same purpose, is posted here as a command (command.h). One
// worker thread runs the pending command of highest priority first; among
// equal priorities the command posted first runs first. A discardable
// command supersedes the pending one with its key (which receives
// on_discard and is deleted unrun), so bursts of the same request coalesce
// into one run.
//
// Ownership: the queue owns every command handed to it and deletes it after
// it ran, when it was dropped, at `stop`, or at once when it arrives after
// `stop`.
//
// Threads: any thread may post and cancel. Commands run on the worker
// without the queue's lock, so `execute` may post further commands. `stop`
// is called once at shut-down, from a thread other than the worker (a
// command that stops its own queue fails an assertion); the command
// running at that moment runs to its end.
//
// An observer may watch what is posted: it sees each command handed to the
// queue, on the posting thread, before the command is queued (so before it
// can run or be superseded). The program sets none; tests use it to see
// what a service posted.
//
// The program uses the one queue of `instance`; tests and benchmarks may
// build queues of their own.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_ASYNC_QUEUE_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_ASYNC_QUEUE_H_

#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

#include "async_queue/command.h"
#include "utils/mutex.h"
#include "utils/posting_order_queue.h"

namespace core2 {

class async_queue {
 public:
  // The process-wide queue, created (and its worker started) on first use.
  static async_queue& instance();

  // Starts the worker thread.
  async_queue();
  // Stops the queue if `stop` was not called.
  ~async_queue();

  async_queue(const async_queue&) = delete;
  async_queue& operator=(const async_queue&) = delete;

  // Queues `cmd` (not null); a pending command with its key is superseded.
  void add_discardable(discardable_command* cmd);
  // Queues `cmd` (not null).
  void add_sequential(sequential_command* cmd);
  using post_observer = std::function<void(const command&)>;
  // Replaces the observer of posted commands; an empty one removes it.
  void set_post_observer(const post_observer& observer);
  // If `cmd` is still queued, it will not run. A command that already runs
  // or is gone is not affected.
  void cancel(command* cmd);
  // Refuses new commands, lets the running command end, joins the worker and
  // deletes every queued command unrun. Later calls return at once.
  void stop();

 private:
  struct queued {
    command* cmd;
    // Set when the command was posted as a discardable one.
    discardable_command* discardable;
  };

  // Queues `cmd` (`discardable` is the same command when it supersedes by
  // key, else null), or deletes it after stop.
  void enqueue(command* cmd, discardable_command* discardable) EXCLUDES(_lock, _observer_lock);
  // Drops the key entry of `cmd` (may be null) if the entry points at it.
  void release_key(discardable_command* cmd) REQUIRES(_lock);
  void worker() EXCLUDES(_lock);

  mutex _observer_lock;
  post_observer _observer GUARDED_BY(_observer_lock);
  mutex _lock;
  std::condition_variable _wake;
  bool _stopped GUARDED_BY(_lock) = false;
  bool _stopping GUARDED_BY(_lock) = false;
  posting_order_queue<queued> _queue GUARDED_BY(_lock);
  std::map<int, discardable_command*> _pending_by_key GUARDED_BY(_lock);
  std::thread _worker;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_ASYNC_QUEUE_H_
