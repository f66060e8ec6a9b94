/*
 * Posting threads push commands into a priority queue, and one worker pops, runs and deletes them.
 * A map beside it finds the pending discardable command of a key; it owns nothing, and an entry
 * goes when its command is popped, cancelled or replaced. _lock guards both containers and the
 * flags, but is released before execute and delete.
 */
#include "async_queue/async_queue.h"

#include <algorithm>
#include <cstddef>

#include "utils/assertion.h"

namespace core2 {

async_queue& async_queue::instance() {
  static async_queue queue;
  return queue;
}

// _worker is declared last, so the lock, queue and map exist before the thread starts.
async_queue::async_queue() : _worker(&async_queue::worker, this) {}

async_queue::~async_queue() { stop(); }

void async_queue::release_key(discardable_command* cmd) {
  if (cmd == nullptr) return;
  auto pending = _pending_by_key.find(cmd->key());
  // The pointer test matters for superseded commands: once d2 has replaced d1 under key 7, popping
  // d1 must leave d2's entry alone.
  if (pending != _pending_by_key.end() && pending->second == cmd) _pending_by_key.erase(pending);
}

void async_queue::add_discardable(discardable_command* cmd) {
  HV_ASSERT(NULL != cmd);
  enqueue(cmd, cmd);
}

void async_queue::add_sequential(sequential_command* cmd) {
  HV_ASSERT(NULL != cmd);
  enqueue(cmd, nullptr);
}

void async_queue::set_post_observer(const post_observer& observer) {
  mutex_guard guard(_observer_lock);
  _observer = observer;
}

void async_queue::enqueue(command* cmd, discardable_command* discardable) {
  {
    post_observer observer;
    {
      mutex_guard guard(_observer_lock);
      // Calling a copy lets the observer run without this lock, so it may replace itself.
      observer = _observer;
    }
    if (observer) observer(*cmd);
  }
  mutex_guard guard(_lock);
  if (_stopped) {
    guard.unlock();
    delete cmd;
    return;
  }
  if (discardable != nullptr) {
    auto pending = _pending_by_key.find(discardable->key());
    if (pending != _pending_by_key.end()) {
      // The old command stays in _queue; the worker later pops it, skips execute and deletes it.
      pending->second->_valid = false;
      pending->second->on_discard(discardable);
      pending->second = discardable;
    } else {
      _pending_by_key.emplace(discardable->key(), discardable);
    }
  }
  // The worker waits only on an empty queue: wake it only then.
  const bool wake = _queue.empty();
  _queue.push(queued{cmd, discardable}, cmd->priority());
  guard.unlock();
  if (wake) _wake.notify_one();
}

void async_queue::cancel(command* cmd) {
  mutex_guard guard(_lock);
  if (_stopped) return;
  for (const auto& e : _queue.entries()) {
    // Until an entry matches, cmd is only compared, so a command already deleted is not read.
    if (e.item.cmd != cmd) continue;
    cmd->_valid = false;
    // A cancelled discardable no longer holds its key: the next one with
    // that key is queued as new instead of superseding a dead command.
    release_key(e.item.discardable);
  }
}

void async_queue::worker() {
  for (;;) {
    command* cmd;
    bool run;
    {
      mutex_guard guard(_lock);
      _wake.wait(guard.native(), [this]() REQUIRES(_lock) { return _stopped || !_queue.empty(); });
      if (_stopped) return;
      const queued next = _queue.pop().item;
      // Whatever the command's state, its key entry must not outlive it.
      release_key(next.discardable);
      cmd = next.cmd;
      run = cmd->_valid;
    }
    if (run) cmd->execute();
    delete cmd;
  }
}

void async_queue::stop() {
  {
    mutex_guard guard(_lock);
    _stopped = true;
    if (_stopping) return;
    _stopping = true;
    // The worker cannot wait for its own end.
    HV_ASSERT(std::this_thread::get_id() != _worker.get_id() &&
              "async_queue::stop: called from the queue's own worker");
  }
  _wake.notify_all();
  if (_worker.joinable()) _worker.join();

  std::vector<posting_order_queue<queued>::entry> left;
  {
    mutex_guard guard(_lock);
    // Taken out under the lock but deleted after it, so a command's destructor may call the queue
    // without deadlock.
    left = _queue.take_all();
    _pending_by_key.clear();
  }
  for (const auto& e : left) delete e.item.cmd;
}

}  // namespace core2
