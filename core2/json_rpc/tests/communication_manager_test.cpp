/*
 * Drives a communication_manager with scripted requests and checks the order, thread, retries and
 * deletion of what it is given. The fakes write into a shared journal, a recording waiter turns
 * back-off sleeps into a list of delays, and gates hold a worker while a test fills its queue.
 * Most ordering tests close a gate, post, open it, drain the queue and then compare the journal;
 * reading the journal without the drain would race with the workers. The later tests stop the
 * manager while a worker is held, in a transfer or in a back-off.
 */
#include "web_client/communication_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json_rpc/json_empty_request.h"
#include "utils/testing/journal.h"
#include "utils/testing/worker_gate.h"
#include "web_client/http_client.h"
#include "web_service.h"

namespace core2 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Events = std::vector<std::string>;
using testing::journal;

// Writes "run <name>" on each attempt and "gone <name>" when deleted; its
// attempts succeed or fail as listed (the last outcome repeats).
class fake_request : public comm_request {
 public:
  // `outcomes` must hold at least one entry, because process_request computes size() - 1, which
  // would wrap around for an empty list.
  fake_request(journal& log, std::string name, int priority, bool retry = false,
               std::vector<bool> outcomes = {true})
      : comm_request(priority, retry),
        _log(log),
        _name(std::move(name)),
        _outcomes(std::move(outcomes)) {}
  // Deletion is logged so that tests can see the manager dispose of a request it never ran. The
  // journal therefore has to outlive every request.
  ~fake_request() override { _log.add("gone " + _name); }
  bool process_request() override {
    _log.add("run " + _name);
    // With {false, true} the first attempt takes index 0 and fails, the second takes index 1 and
    // succeeds, and a third would be held at index 1 by the min and succeed too.
    bool ok = _outcomes[std::min(_attempt, _outcomes.size() - 1)];
    ++_attempt;
    return ok;
  }

 private:
  journal& _log;
  std::string _name;
  std::vector<bool> _outcomes;
  std::size_t _attempt = 0;
};

// Runs a callable.
class call_request : public comm_request {
 public:
  call_request(int priority, std::function<bool()> f)
      : comm_request(priority, false), _f(std::move(f)) {}
  bool process_request() override { return _f(); }

 private:
  std::function<bool()> _f;
};

// Records each back-off instead of sleeping; can run a hook during a wait.
class recording_waiter : public backoff_waiter {
 public:
  void wait(milliseconds delay) override {
    // The hook is taken out under the lock but run after its release, so it may call on_next_wait
    // or delays_ms without blocking on _lock.
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(_lock);
      _delays.push_back(delay);
      hook = std::move(_hook);
      // A moved-from std::function is left in an unspecified state; clearing it makes sure the
      // hook runs for one wait and not again for the next.
      _hook = nullptr;
    }
    if (hook) hook();
  }
  // Nothing to wake: wait returns as soon as its hook has run.
  void interrupt() override {}
  std::vector<long> delays_ms() const {
    std::lock_guard<std::mutex> guard(_lock);
    std::vector<long> ms;
    for (milliseconds d : _delays) ms.push_back(static_cast<long>(d.count()));
    return ms;
  }
  // The hook runs on the thread that calls wait, here the retrying worker. Set it before posting
  // the request whose failure should trigger it.
  void on_next_wait(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(_lock);
    _hook = std::move(hook);
  }

 private:
  mutable std::mutex _lock;
  std::vector<milliseconds> _delays;
  std::function<void()> _hook;
};

// Holds one worker of a manager: `close` posts a request of the given
// priority that blocks until `open`.
class hold : public testing::worker_gate {
 public:
  void close(communication_manager& manager, int priority) {
    // The blocker is copied into the request, so it stays valid after this call has returned.
    worker_gate::close([&manager, priority](auto blocker) {
      manager.post(new call_request(priority, [blocker] {
        blocker();
        return true;
      }));
    });
  }
};

// Draining at this value puts the marker behind everything else on the retrying worker's queue,
// since equal priorities run in posting order.
constexpr int kLowestRetryPriority = communication_manager::retry_priority;

// Returns once the requests queued before it at `priority` or above have
// run (their queue is chosen by `priority`).
void drain(communication_manager& manager, int priority) {
  // The promise lives in this frame and is set only if the request runs. After a stop the request
  // would be deleted unrun and the wait below would never end, so drain belongs before stop.
  std::promise<void> done;
  manager.post(new call_request(priority, [&done] {
    done.set_value();
    return true;
  }));
  done.get_future().wait();
}

// One marker per worker, because finishing one queue says nothing about the other. INT_MIN sorts
// behind every other request on the plain queue.
void drain_both(communication_manager& manager) {
  drain(manager, INT_MIN);
  drain(manager, kLowestRetryPriority);
}

class CommunicationManagerTest : public ::testing::Test {
 protected:
  // `waiter` is declared before `manager`, so the raw pointer is already set when the manager's
  // initializer wraps it in a unique_ptr. The fixture keeps the pointer to read the delays and
  // must not delete it.
  CommunicationManagerTest()
      : waiter(new recording_waiter), manager(client, std::unique_ptr<backoff_waiter>(waiter)) {}

  journal log;  // outlives the manager, which writes into it at its end
  http_client client;
  recording_waiter* waiter;  // owned by the manager
  communication_manager manager;
  hold plain_hold;  // destroyed before the manager: no worker stays blocked
  hold retry_hold;
};

TEST_F(CommunicationManagerTest, PriorityFiftyAndAboveGoToTheRetryingWorker) {
  for (int priority : {0, 49, 50, 51, 1050})
    manager.post(new fake_request(log, std::to_string(priority), priority));
  // thread_of can tell the worker only of a request that has already run, so both queues are
  // emptied first.
  drain_both(manager);
  std::thread::id plain = log.thread_of("run 0");
  std::thread::id retrying = log.thread_of("run 50");
  EXPECT_NE(plain, retrying);
  EXPECT_EQ(log.thread_of("run 49"), plain);
  EXPECT_EQ(log.thread_of("run 51"), retrying);
  EXPECT_EQ(log.thread_of("run 1050"), retrying);

  // And only the retrying worker runs a failed request again.
  manager.post(new fake_request(log, "fails49", 49, true, {false, true}));
  // Both requests carry the retry flag and would succeed on a second attempt, so the counts below,
  // 1 against 2, depend on the worker chosen by the priority alone.
  manager.post(new fake_request(log, "fails50", 50, true, {false, true}));
  drain_both(manager);
  Events runs = log.runs();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "fails49"), 1);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "fails50"), 2);
}

TEST_F(CommunicationManagerTest, PlainQueueRunsHighestPriorityFirstThenInPostingOrder) {
  // While the worker is held, all seven requests pile up, so the order checked below comes from
  // the queue and not from how fast they were posted.
  plain_hold.close(manager, 0);
  for (const auto& p : {std::make_pair("p0", 0),
                        {"p10", 10},
                        {"p5", 5},
                        {"a5", 5},
                        {"b10", 10},
                        {"c5", 5},
                        {"q0", 0}})
    manager.post(new fake_request(log, p.first, p.second));
  plain_hold.open();
  drain(manager, INT_MIN);
  // The tens come first, then the fives, then the zeros; within the fives p5, a5 and c5 keep their
  // posting order, although b10 was posted between them.
  EXPECT_EQ(log.runs(), (Events{"p10", "b10", "p5", "a5", "c5", "p0", "q0"}));
}

TEST_F(CommunicationManagerTest, RetryQueueRunsHighestPriorityFirstThenInPostingOrder) {
  // INT_MAX sends the gate to the retrying worker and ahead of anything else waiting there.
  retry_hold.close(manager, INT_MAX);
  for (const auto& p : {std::make_pair("u1", 70),
                        {"barrier", 60},
                        {"login", 110},
                        {"u2", 70},
                        {"moods", 50},
                        {"u3", 70}})
    manager.post(new fake_request(log, p.first, p.second));
  retry_hold.open();
  drain(manager, kLowestRetryPriority);
  // "barrier" was posted second but has priority 60, so u2 and u3 at 70 overtake it, even though
  // u3 was posted last.
  EXPECT_EQ(log.runs(), (Events{"login", "u1", "u2", "u3", "barrier", "moods"}));
}

// The empty request completes only after the requests queued before it at
// its priority, which all share its queue.
TEST_F(CommunicationManagerTest, EmptyRequestCompletesAfterTheRequestsQueuedBeforeIt) {
  retry_hold.close(manager, INT_MAX);
  for (int i = 0; i < 20; ++i)
    manager.post(new fake_request(log, "upload" + std::to_string(i), 60));
  std::promise<int> barrier_tag;
  auto* barrier = new json_empty_request(
      [&](json_response* response, json_error*, bool&) {
        // The empty request does not write to the journal itself, so its handler adds an entry in
        // the same form as fake_request's, which lets it appear among the runs.
        log.add("run barrier");
        barrier_tag.set_value(response->tag());
      },
      json_request_base::handler(), 60);
  barrier->set_tag(8);
  manager.post(barrier);
  manager.post(new fake_request(log, "later", 60));
  retry_hold.open();
  EXPECT_EQ(barrier_tag.get_future().get(), 8);
  // The barrier's answer says nothing about "later", which is queued behind it; the drain waits
  // for that one too.
  drain(manager, kLowestRetryPriority);
  Events expected;
  for (int i = 0; i < 20; ++i) expected.push_back("upload" + std::to_string(i));
  expected.push_back("barrier");
  expected.push_back("later");
  EXPECT_EQ(log.runs(), expected);
}

TEST_F(CommunicationManagerTest, BackoffGrowsBy10SecondsAndSuccessResetsIt) {
  manager.post(new fake_request(log, "a", 70, true, {false, false, false, true}));
  drain(manager, kLowestRetryPriority);
  manager.post(new fake_request(log, "b", 70, true, {false, true}));
  drain(manager, kLowestRetryPriority);
  // "a" fails three times and waits 10, 20 and 30 seconds before its fourth attempt succeeds. That
  // success resets the delay, so the first failure of "b" waits 10 seconds and not 40.
  EXPECT_EQ(waiter->delays_ms(), (std::vector<long>{10000, 20000, 30000, 10000}));
  EXPECT_EQ(log.runs(), (Events{"a", "a", "a", "a", "b", "b"}));
  EXPECT_TRUE(log.contains("gone a"));
  EXPECT_TRUE(log.contains("gone b"));
}

TEST_F(CommunicationManagerTest, BackoffStopsGrowingAt600Seconds) {
  std::vector<bool> outcomes(62, false);
  outcomes.push_back(true);
  manager.post(new fake_request(log, "stubborn", 80, true, outcomes));
  drain(manager, kLowestRetryPriority);
  std::vector<long> expected;
  // The 59th wait is 590000 ms and the 60th 600000 ms; the 61st and 62nd stay at 600000 ms.
  for (int i = 1; i <= 62; ++i) expected.push_back(std::min(i, 60) * 10000L);
  EXPECT_EQ(waiter->delays_ms(), expected);
}

TEST_F(CommunicationManagerTest, FailureWithoutRetryFlagIsDroppedAndLeavesTheDelay) {
  // While the retried request waits out its first back-off, a request that
  // must not be retried arrives with a higher priority and fails.
  waiter->on_next_wait([this] { manager.post(new fake_request(log, "once", 90, false, {false})); });
  manager.post(new fake_request(log, "again", 60, true, {false, false, true}));
  drain(manager, kLowestRetryPriority);
  // "again" fails and waits 10 seconds; "once" arrives during that wait and goes first at 90 over
  // 60. Its failure neither adds a wait nor resets the delay, so the second failure of "again"
  // waits 20 seconds.
  EXPECT_EQ(log.runs(), (Events{"again", "once", "again", "again"}));
  EXPECT_EQ(waiter->delays_ms(), (std::vector<long>{10000, 20000}));
  EXPECT_TRUE(log.contains("gone once"));
}

TEST_F(CommunicationManagerTest, StopDeletesQueuedRequestsUnrunAndSecondStopReturns) {
  plain_hold.close(manager, 0);
  retry_hold.close(manager, INT_MAX);
  manager.post(new fake_request(log, "plain", 10));
  manager.post(new fake_request(log, "retried", 70, true));
  // stop waits for the workers, which are still held, so it needs a thread of its own; called here
  // it would never reach the lines that open the gates.
  std::thread stopper([this] { manager.stop(); });
  // Once stopped, a posted request is deleted on the spot.
  for (int i = 0; !log.contains("gone probe" + std::to_string(i - 1)); ++i)
    manager.post(new fake_request(log, "probe" + std::to_string(i), 0));
  // The gates open only after a probe was deleted while the workers were held, which shows that
  // the stop has taken effect. Opened sooner, the workers could still run the queued requests.
  plain_hold.open();
  retry_hold.open();
  stopper.join();
  EXPECT_TRUE(log.contains("gone plain"));
  EXPECT_TRUE(log.contains("gone retried"));
  EXPECT_TRUE(log.runs().empty());
  manager.stop();
}

TEST_F(CommunicationManagerTest, RequestsPostedAfterStopAreDeletedUnrun) {
  manager.stop();
  manager.post(new fake_request(log, "late_plain", 0));
  manager.post(new fake_request(log, "late_retry", 100));
  // No drain is needed: post itself deletes the request once the manager has stopped.
  EXPECT_EQ(log.events(), (Events{"gone late_plain", "gone late_retry"}));
}

TEST_F(CommunicationManagerTest, ProcessNowRunsOnTheCallerAndDeletes) {
  EXPECT_TRUE(manager.process_now(new fake_request(log, "ok", 0)));
  // Neither the retry flag nor the priority of 100 matters here: a single attempt is made and its
  // result returned.
  EXPECT_FALSE(manager.process_now(new fake_request(log, "bad", 100, true, {false})));
  manager.stop();
  EXPECT_TRUE(manager.process_now(new fake_request(log, "after", 0)));
  EXPECT_EQ(log.events(),
            (Events{"run ok", "gone ok", "run bad", "gone bad", "run after", "gone after"}));
  EXPECT_EQ(log.thread_of("run after"), std::this_thread::get_id());
}

// A transfer that is open at the stand-in when the manager stops ends at
// once, and a transfer begun later fails without reaching the service.
TEST_F(CommunicationManagerTest, StopAbortsTheClientsTransfers) {
  stand_in::web_service_options options;
  options.test_hooks = true;
  stand_in::web_service service(options);
  std::string error;
  ASSERT_TRUE(service.start(&error)) << error;
  stand_in::scripted_reply held;
  held.delay_ms = 600000;  // no answer until the service stops
  service.script(held);
  std::promise<int> result;
  manager.post(new call_request(0, [&] {
    std::string reply;
    result.set_value(client.post(service.url("/service.php"), "application/json", "{}", reply));
    return true;
  }));
  // Waits until the request has arrived, so that the stop meets an open transfer and not one that
  // has yet to begin.
  ASSERT_TRUE(service.wait_for_requests(1, seconds(30)));

  auto stopped = std::async(std::launch::async, [this] { manager.stop(); });
  // The scripted reply is held back for 600 seconds, so a stop that returns within 10 must have
  // ended the transfer itself.
  ASSERT_EQ(stopped.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get_future().get(), -1);
  std::string reply;
  EXPECT_EQ(client.post(service.url("/service.php"), "application/json", "{}", reply), -1);
  // Still one request: the second post failed before anything was sent.
  EXPECT_EQ(service.requests().size(), 1u);
}

// A waiter that really waits, for hours, and tells when it started.
class long_waiter : public backoff_waiter {
 public:
  void wait(milliseconds) override {
    // A promise can be set once, so this waiter serves a single back-off; a second wait would
    // throw.
    _waiting.set_value();
    _real.wait(std::chrono::hours(1));
  }
  void interrupt() override { _real.interrupt(); }
  std::promise<void> _waiting;

 private:
  steady_backoff_waiter _real;
};

TEST(CommunicationManagerStopTest, StopDuringBackoffReturnsPromptly) {
  journal log;
  http_client client;
  auto* waiter = new long_waiter;
  std::future<void> waiting = waiter->_waiting.get_future();
  communication_manager manager(client, std::unique_ptr<backoff_waiter>(waiter));
  manager.post(new fake_request(log, "failing", 70, true, {false}));
  // From here on the worker has entered its back-off, so the next request stays queued although
  // its priority is higher.
  waiting.wait();
  manager.post(new fake_request(log, "queued", 100));
  auto stopped = std::async(std::launch::async, [&] { manager.stop(); });
  ASSERT_EQ(stopped.wait_for(seconds(60)), std::future_status::ready);
  EXPECT_EQ(log.events(), (Events{"run failing", "gone failing", "gone queued"}));
}

// A request that stops its own manager would wait for its own worker.
TEST(CommunicationManagerDeathTest, StopFromAWorkerIsAProgrammingError) {
  // This style runs the child as a fresh process instead of continuing from a fork, which matters
  // when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int priority : {0, communication_manager::retry_priority}) {
    EXPECT_DEATH(
        {
          http_client client;
          communication_manager manager(client, std::make_unique<steady_backoff_waiter>());
          std::promise<void> never;
          manager.post(new call_request(priority, [&manager] {
            manager.stop();
            return true;
          }));
          never.get_future().wait_for(seconds(60));
        },
        "Assertion failed: .*communication_manager::stop: called from one of the manager's own "
        "workers")
        << priority;
  }
}

// A stop that comes before the retrying worker has begun its wait must not
// be missed: the wait returns at once instead of running its full course.
TEST(SteadyBackoffWaiterTest, InterruptBeforeOrDuringAWaitEndsIt) {
  steady_backoff_waiter waiter;
  auto during = std::async(std::launch::async, [&] { waiter.wait(std::chrono::hours(1)); });
  // Still waiting after 50 ms, so the wait really blocks and the later return is due to the
  // interrupt.
  EXPECT_EQ(during.wait_for(milliseconds(50)), std::future_status::timeout);
  waiter.interrupt();
  EXPECT_EQ(during.wait_for(seconds(60)), std::future_status::ready);
  // The interrupt is remembered: a wait that begins after it also returns at once.
  auto after = std::async(std::launch::async, [&] { waiter.wait(std::chrono::hours(1)); });
  EXPECT_EQ(after.wait_for(seconds(60)), std::future_status::ready);
}

TEST(CommunicationManagerInstanceTest, InstanceRunsPostedRequests) {
  EXPECT_EQ(&communication_manager::instance(), &communication_manager::instance());
  std::promise<void> ran;
  communication_manager::instance().post(new call_request(0, [&] {
    ran.set_value();
    return true;
  }));
  ran.get_future().wait();
  // The instance is shared by the whole process, and once stopped it deletes whatever is posted,
  // so no later test in the same process can run requests through it.
  communication_manager::instance().stop();
}

}  // namespace
}  // namespace core2
