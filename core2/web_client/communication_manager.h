// core2::communication_manager: runs every request to the web service off
// the callers' threads.
//
// Two workers, each with its own queue ordered by priority (higher first;
// equal priorities in posting order):
//   - the plain worker runs requests of priority below 50, each once;
//   - the retrying worker runs requests of priority 50 and above. When a
//     request fails and its retry flag is set, the worker waits and puts it
//     back: the wait is 10 s after the first failure and grows by 10 s with
//     each further failure, up to 600 s; any success brings it back to 10 s.
//     While it waits, no other request of its queue runs.
// What a request does and whom it tells is the request's business
// (comm_request.h).
//
// Ownership: the manager owns every request posted to it and deletes it once
// it has run, at `stop` (without running it), or at once when it arrives
// after `stop`.
//
// Threads: any thread may post, including the workers themselves from a
// request's completion. `stop` aborts running HTTP transfers, cuts a
// back-off short, joins both workers and deletes what is still queued; it is
// called once at shut-down from another thread, later calls return at once.
//
// An observer may watch what is posted: it sees each request that the
// manager accepts, on the posting thread, before the request is queued (so
// before it can run). The program sets none; tests use it to see what a
// service posted, with its fields.
//
// The program uses the manager of `instance`; tests build their own with a
// back-off waiter and an HTTP client of their choice.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_COMMUNICATION_MANAGER_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_COMMUNICATION_MANAGER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/function.hpp>

#include "utils/posting_order_queue.h"
#include "web_client/backoff_waiter.h"
#include "web_client/comm_request.h"

namespace core2 {

class http_client;

class communication_manager {
 public:
  // Requests of this priority and above go to the retrying worker.
  static constexpr int retry_priority = 50;
  static constexpr std::chrono::milliseconds first_retry_delay{10000};
  static constexpr std::chrono::milliseconds retry_delay_step{10000};
  static constexpr std::chrono::milliseconds max_retry_delay{600000};

  // The process-wide manager, created (and its workers started) on first use.
  static communication_manager& instance();

  // Starts both workers. `client` is the HTTP client whose transfers `stop`
  // aborts; `waiter` paces the retrying worker.
  communication_manager(http_client& client, std::unique_ptr<backoff_waiter> waiter);
  // Stops the manager if `stop` was not called.
  ~communication_manager();

  communication_manager(const communication_manager&) = delete;
  communication_manager& operator=(const communication_manager&) = delete;

  using post_observer = boost::function<void(const comm_request&)>;

  // Takes `request` over and queues it by its priority.
  void post(comm_request* request);
  // Replaces the observer of posted requests; an empty one removes it.
  void set_post_observer(const post_observer& observer);
  // Runs `request` on the calling thread, deletes it and returns its result;
  // no queue, no retry. Works after `stop` too.
  bool process_now(comm_request* request);
  void stop();

 private:
  using entry = posting_order_queue<comm_request*>::entry;
  struct request_queue {
    std::mutex lock;
    std::condition_variable wake;
    posting_order_queue<comm_request*> requests;
  };

  // The next request of `queue`, waiting for one; null once stopped.
  comm_request* take(request_queue& queue, entry* taken);
  void plain_worker();
  void retry_worker();

  http_client& _client;
  std::unique_ptr<backoff_waiter> _waiter;
  std::mutex _observer_lock;
  post_observer _observer;  // guarded by _observer_lock
  std::atomic<bool> _stopped{false};
  bool _stopping = false;  // guarded by _plain.lock
  request_queue _plain;
  request_queue _retry;
  // The next back-off; read and written by the retrying worker only.
  std::chrono::milliseconds _retry_delay = first_retry_delay;
  std::thread _plain_worker;
  std::thread _retry_worker;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_COMMUNICATION_MANAGER_H_
