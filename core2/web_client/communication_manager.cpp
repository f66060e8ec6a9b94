/*
 * Posting sorts each request into one of two queues, and one worker thread per queue takes
 * requests out, runs them with no lock held and deletes them. Both workers and all posters watch
 * one atomic stop flag, tested under the queue's lock wherever a request enters or leaves.
 * Shutting down sets the flag, wakes and joins the workers, and only then empties the queues, so
 * that each request still queued is deleted exactly once.
 */
#include "web_client/communication_manager.h"

#include <algorithm>

#include "utils/assertion.h"
#include "web_client/http_client.h"

namespace core2 {

communication_manager& communication_manager::instance() {
  static communication_manager manager(http_client::instance(),
                                       std::make_unique<steady_backoff_waiter>());
  return manager;
}

communication_manager::communication_manager(http_client& client,
                                             std::unique_ptr<backoff_waiter> waiter)
    : _client(client), _waiter(std::move(waiter)) {
  // Started in the body, when every member the workers use has been initialised.
  _plain_worker = std::thread(&communication_manager::plain_worker, this);
  _retry_worker = std::thread(&communication_manager::retry_worker, this);
}

communication_manager::~communication_manager() { stop(); }

void communication_manager::post(comm_request* request) {
  if (request == nullptr) return;
  request_queue& queue = request->priority() >= retry_priority ? _retry : _plain;
  if (!_stopped.load()) {
    // The observer is copied and called outside its lock, so it may itself replace the observer.
    post_observer observer;
    {
      std::lock_guard<std::mutex> guard(_observer_lock);
      observer = _observer;
    }
    if (observer) observer(*request);
  }
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    // Tested again under the queue's lock, because a stop may have come since the first test; a
    // request pushed after the final emptying would never be deleted.
    if (!_stopped.load()) {
      queue.requests.push(request, request->priority());
      queue.wake.notify_one();
      return;
    }
  }
  delete request;
}

void communication_manager::set_post_observer(const post_observer& observer) {
  std::lock_guard<std::mutex> guard(_observer_lock);
  _observer = observer;
}

bool communication_manager::process_now(comm_request* request) {
  std::unique_ptr<comm_request> owned(request);
  return owned->process_request();
}

comm_request* communication_manager::take(request_queue& queue, entry* taken) {
  std::unique_lock<std::mutex> guard(queue.lock);
  queue.wake.wait(guard, [&] { return _stopped.load() || !queue.requests.empty(); });
  // Stopping wins over waiting requests, which stay queued for `stop` to delete.
  if (_stopped.load()) return nullptr;
  *taken = queue.requests.pop();
  return taken->item;
}

void communication_manager::plain_worker() {
  entry taken;
  while (comm_request* request = take(_plain, &taken)) {
    request->process_request();
    delete request;
  }
}

void communication_manager::retry_worker() {
  entry taken;
  while (comm_request* request = take(_retry, &taken)) {
    if (request->process_request()) {
      _retry_delay = first_retry_delay;
      delete request;
      continue;
    }
    if (!request->retry()) {
      delete request;
      continue;
    }
    // No queue lock is held here, so posting goes on during the back-off.
    _waiter->wait(_retry_delay);
    if (_stopped.load()) {
      delete request;
      return;
    }
    // Raised after the wait: successive failures wait 10000, 20000, 30000 ms and so on, and stay
    // at 600000.
    _retry_delay = std::min(_retry_delay + retry_delay_step, max_retry_delay);
    // Back into the queue under its first sequence number, ahead of requests
    // of its priority that were posted after it.
    std::lock_guard<std::mutex> guard(_retry.lock);
    // No wake-up is needed, as this thread is the queue's only consumer and tests for entries
    // before it sleeps.
    _retry.requests.push(taken);
  }
}

void communication_manager::stop() {
  // Comes before the joins, since a worker inside a transfer could otherwise hold them up.
  _client.set_abort(true);
  {
    std::lock_guard<std::mutex> guard(_plain.lock);
    if (_stopping) return;
    _stopping = true;
    _stopped.store(true);
    // A worker cannot wait for its own end.
    HV_ASSERT(std::this_thread::get_id() != _plain_worker.get_id() &&
              std::this_thread::get_id() != _retry_worker.get_id() &&
              "communication_manager::stop: called from one of the manager's own workers");
  }
  _waiter->interrupt();
  // Passing through each lock after the flag is set ensures that a worker is either asleep
  // already, and gets the notification, or has yet to test the flag. Without it, a worker between
  // its test and its sleep could miss the wake-up.
  for (request_queue* queue : {&_plain, &_retry}) {
    { std::lock_guard<std::mutex> guard(queue->lock); }
    queue->wake.notify_all();
  }
  if (_plain_worker.joinable()) _plain_worker.join();
  if (_retry_worker.joinable()) _retry_worker.join();

  // With the workers joined, nothing can put a failed request back. The entries are moved out
  // first so that request destructors run without the queue's lock.
  for (request_queue* queue : {&_plain, &_retry}) {
    std::vector<entry> left;
    {
      std::lock_guard<std::mutex> guard(queue->lock);
      left = queue->requests.take_all();
    }
    for (const entry& e : left) delete e.item;
  }
}

}  // namespace core2
