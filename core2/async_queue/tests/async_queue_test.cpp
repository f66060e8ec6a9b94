#include "async_queue/async_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/tests/queue_probes.h"

namespace core2 {
namespace {

using testing::drain;
using testing::gate;
using testing::journal;
using testing::make_call;
using testing::named_command;
using testing::named_discardable;
using Events = std::vector<std::string>;

class AsyncQueueTest : public ::testing::Test {
 protected:
  journal log;  // outlives the queue, which writes into it at its end
  async_queue queue;
  gate held;  // destroyed first, so the worker is never left blocked
};

TEST_F(AsyncQueueTest, ThreeDiscardablesWithOneKeyRunOnlyTheLast) {
  held.close(queue);
  queue.add_discardable(new named_discardable(log, "d1", 7, 0));
  queue.add_discardable(new named_discardable(log, "d2", 7, 0));
  queue.add_discardable(new named_discardable(log, "d3", 7, 0));
  held.open();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"discard d1<-d2", "discard d2<-d3", "gone d1", "gone d2",
                                  "run d3", "gone d3"}));
}

TEST_F(AsyncQueueTest, DiscardablesWithOtherKeysDoNotCoalesce) {
  held.close(queue);
  queue.add_discardable(new named_discardable(log, "a", 1, 0));
  queue.add_discardable(new named_discardable(log, "b", 2, 0));
  queue.add_discardable(new named_discardable(log, "a2", 1, 0));
  held.open();
  drain(queue);
  EXPECT_EQ(log.events(),
            (Events{"discard a<-a2", "gone a", "run b", "gone b", "run a2", "gone a2"}));
}

TEST_F(AsyncQueueTest, DiscardablePostedWhileItsKeyRunsIsQueuedAsNew) {
  // The first command of key 4 blocks on the worker; a second with key 4
  // arrives meanwhile and must not supersede the running one.
  std::promise<void> running, release;
  std::shared_future<void> released = release.get_future().share();
  struct blocking_discardable : named_discardable {
    blocking_discardable(journal& j, std::promise<void>& r, std::shared_future<void> f)
        : named_discardable(j, "first", 4, 0), _running(r), _release(std::move(f)) {}
    void execute() override {
      named_discardable::execute();
      _running.set_value();
      _release.wait();
    }
    std::promise<void>& _running;
    std::shared_future<void> _release;
  };
  queue.add_discardable(new blocking_discardable(log, running, released));
  running.get_future().wait();
  queue.add_discardable(new named_discardable(log, "second", 4, 0));
  release.set_value();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"run first", "gone first", "run second", "gone second"}));
}

TEST_F(AsyncQueueTest, HigherPriorityOvertakesQueuedCommands) {
  held.close(queue);
  for (int i = 0; i < 3; ++i)
    queue.add_sequential(new named_command(log, "low" + std::to_string(i), 0));
  queue.add_sequential(new named_command(log, "urgent", 100));
  held.open();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"run urgent", "gone urgent", "run low0", "gone low0", "run low1",
                                  "gone low1", "run low2", "gone low2"}));
}

// Equal priorities leave in posting order, whatever else is queued: an
// import's last batch and its finish command (both 20) must not swap.
TEST_F(AsyncQueueTest, EqualPrioritiesRunInPostingOrder) {
  struct post {
    const char* name;
    int priority;
    int key;  // 0: sequential
  };
  const post posts[] = {{"batch1", 20, 0},  {"hash", 10, 0},      {"batch2", 20, 0},
                        {"upload", 20, 10}, {"listen", 0, 0},     {"batch3", 20, 0},
                        {"art", 10, 15},    {"finish", 20, 0},    {"timer", 0, 17},
                        {"import", 50, 18}, {"reassign", 100, 0}, {"listen2", 0, 0}};
  held.close(queue);
  for (const post& p : posts) {
    if (p.key == 0)
      queue.add_sequential(new named_command(log, p.name, p.priority));
    else
      queue.add_discardable(new named_discardable(log, p.name, p.key, p.priority));
  }
  held.open();
  drain(queue);
  Events runs;
  for (const std::string& e : log.events())
    if (e.compare(0, 4, "run ") == 0) runs.push_back(e.substr(4));
  EXPECT_EQ(runs, (Events{"reassign", "import", "batch1", "batch2", "upload", "batch3", "finish",
                          "hash", "art", "listen", "timer", "listen2"}));
}

TEST_F(AsyncQueueTest, ManyEqualPrioritiesKeepPostingOrder) {
  held.close(queue);
  for (int i = 0; i < 500; ++i) queue.add_sequential(new named_command(log, std::to_string(i), 20));
  held.open();
  drain(queue);
  Events runs;
  for (const std::string& e : log.events())
    if (e.compare(0, 4, "run ") == 0) runs.push_back(e.substr(4));
  ASSERT_EQ(runs.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(runs[i], std::to_string(i));
}

TEST_F(AsyncQueueTest, CancelledCommandIsDeletedUnrun) {
  held.close(queue);
  auto* doomed = new named_command(log, "doomed", 0);
  queue.add_sequential(doomed);
  queue.add_sequential(new named_command(log, "kept", 0));
  queue.cancel(doomed);
  named_command stranger(log, "stranger", 0);
  queue.cancel(&stranger);  // not queued: nothing happens
  held.open();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"gone doomed", "run kept", "gone kept"}));
}

// A cancelled discardable used to keep its key entry after the worker had
// deleted it; the next discardable with that key then called on_discard on
// freed memory.
TEST_F(AsyncQueueTest, CancelledDiscardableLeavesNoKeyBehind) {
  held.close(queue);
  auto* cancelled = new named_discardable(log, "cancelled", 9, 20);
  queue.add_discardable(cancelled);
  queue.cancel(cancelled);
  held.open();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"gone cancelled"}));

  gate again;
  again.close(queue);
  queue.add_discardable(new named_discardable(log, "next1", 9, 20));
  queue.add_discardable(new named_discardable(log, "next2", 9, 20));
  again.open();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"gone cancelled", "discard next1<-next2", "gone next1",
                                  "run next2", "gone next2"}));
}

TEST_F(AsyncQueueTest, CancelledDiscardableIsNotSupersededAgain) {
  held.close(queue);
  auto* cancelled = new named_discardable(log, "cancelled", 9, 20);
  queue.add_discardable(cancelled);
  queue.cancel(cancelled);
  queue.add_discardable(new named_discardable(log, "fresh", 9, 20));
  held.open();
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"gone cancelled", "run fresh", "gone fresh"}));
}

TEST_F(AsyncQueueTest, CommandMayPostFromItsExecute) {
  std::promise<void> inner_ran;
  queue.add_sequential(make_call(
      0, [&] { queue.add_sequential(make_call(0, [&inner_ran] { inner_ran.set_value(); })); }));
  EXPECT_EQ(inner_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Stop with commands queued: none of them runs, all are deleted, and a
// second stop returns at once.
TEST_F(AsyncQueueTest, StopDeletesQueuedCommandsUnrun) {
  held.close(queue);
  queue.add_sequential(new named_command(log, "s1", 0));
  queue.add_sequential(new named_command(log, "s2", 100));
  queue.add_discardable(new named_discardable(log, "d1", 3, 20));
  queue.add_discardable(new named_discardable(log, "d2", 3, 20));

  std::thread stopper([this] { queue.stop(); });
  // Once stopped, a posted command is deleted on the spot; the worker is
  // still held, so nothing else can have deleted it.
  for (int i = 0; !log.contains("gone probe" + std::to_string(i - 1)); ++i)
    queue.add_sequential(new named_command(log, "probe" + std::to_string(i), INT_MAX));
  held.open();
  stopper.join();

  for (const char* name : {"s1", "s2", "d1", "d2"}) {
    EXPECT_TRUE(log.contains(std::string("gone ") + name)) << name;
    EXPECT_FALSE(log.contains(std::string("run ") + name)) << name;
  }
  for (const std::string& e : log.events()) EXPECT_NE(e.compare(0, 4, "run "), 0) << e;
  queue.stop();  // second call: returns at once
}

// Commands handed over after stop belong to the queue too: they never run
// and are deleted at once instead of leaking.
TEST_F(AsyncQueueTest, CommandsPostedAfterStopAreDeletedUnrun) {
  queue.stop();
  queue.add_sequential(new named_command(log, "late", 0));
  queue.add_discardable(new named_discardable(log, "late_d1", 5, 0));
  queue.add_discardable(new named_discardable(log, "late_d2", 5, 0));
  EXPECT_EQ(log.events(), (Events{"gone late", "gone late_d1", "gone late_d2"}));
}

TEST_F(AsyncQueueTest, ObserverSeesEachPostedCommandBeforeItRuns) {
  queue.set_post_observer([&](const command& cmd) {
    if (cmd.priority() == INT_MIN) return;  // drain's own
    const auto* d = dynamic_cast<const discardable_command*>(&cmd);
    log.add(d ? "seen key " + std::to_string(d->key()) : "seen p" + std::to_string(cmd.priority()));
  });
  queue.add_sequential(new named_command(log, "s", 5));
  drain(queue);
  queue.add_discardable(new named_discardable(log, "d", 3, 0));
  drain(queue);
  queue.set_post_observer({});
  queue.add_sequential(new named_command(log, "unseen", 0));
  drain(queue);
  EXPECT_EQ(log.events(), (Events{"seen p5", "run s", "gone s", "seen key 3", "run d", "gone d",
                                  "run unseen", "gone unseen"}));
}

TEST(AsyncQueueInstanceTest, InstanceIsOneQueueThatRunsCommands) {
  EXPECT_EQ(&async_queue::instance(), &async_queue::instance());
  std::promise<int> ran;
  async_queue::instance().add_sequential(make_call(0, [&ran] { ran.set_value(1); }));
  EXPECT_EQ(ran.get_future().get(), 1);
  async_queue::instance().stop();
}

// Many posting threads, both kinds, shared keys: every command is deleted
// exactly once and runs at most once; a superseded command never runs, and
// every command that was neither superseded nor cancelled runs, so each
// key's last command runs. The last ones are posted once the posters are
// done, so that they are known to be last.
TEST(AsyncQueueStressTest, ConcurrentPostersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  constexpr int kKeys = 8;
  constexpr int kCommands = kThreads * kPerThread + kKeys;
  struct fate {
    std::atomic<int> runs{0};
    std::atomic<bool> superseded{false};
    std::atomic<bool> cancelled{false};
  };
  std::vector<fate> fates(kCommands);
  std::atomic<int> deleted{0};
  struct counted : discardable_command {
    counted(std::vector<fate>& f, std::atomic<int>& d, int id, int key, int priority)
        : discardable_command(key, didDefault, priority), _fates(f), _deleted(d), _id(id) {}
    ~counted() override { ++_deleted; }
    void execute() override { ++_fates[_id].runs; }
    void on_discard(discardable_command*) override { _fates[_id].superseded = true; }
    std::vector<fate>& _fates;
    std::atomic<int>& _deleted;
    int _id;
  };
  {
    async_queue queue;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const int id = t * kPerThread + i;
          auto* cmd = new counted(fates, deleted, id, i % kKeys, (i * 7 + t) % 5);
          if (i % 3 == 0) {
            queue.add_sequential(cmd);
          } else {
            queue.add_discardable(cmd);
            if (i % 11 == 0) {
              fates[id].cancelled = true;
              queue.cancel(cmd);  // may already be gone: harmless
            }
          }
        }
      });
    }
    for (std::thread& p : posters) p.join();
    for (int key = 0; key < kKeys; ++key) {
      const int id = kThreads * kPerThread + key;
      queue.add_discardable(new counted(fates, deleted, id, key, key % 5));
    }
    drain(queue);
    EXPECT_EQ(deleted.load(), kCommands);
  }
  EXPECT_EQ(deleted.load(), kCommands);
  int superseded = 0;
  for (int id = 0; id < kCommands; ++id) {
    const fate& f = fates[id];
    superseded += f.superseded ? 1 : 0;
    EXPECT_LE(f.runs, 1) << id;
    if (f.superseded) {
      EXPECT_EQ(f.runs, 0) << id;
    }
    if (!f.superseded && !f.cancelled) {
      EXPECT_EQ(f.runs, 1) << id;
    }
  }
  EXPECT_GT(superseded, 0);
  for (int id = kThreads * kPerThread; id < kCommands; ++id) EXPECT_EQ(fates[id].runs, 1) << id;
}

TEST(AsyncQueueDeathTest, NullCommandIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        async_queue queue;
        queue.add_sequential(nullptr);
      },
      "Assertion failed: NULL != cmd");
  EXPECT_DEATH(
      {
        async_queue queue;
        queue.add_discardable(nullptr);
      },
      "Assertion failed: NULL != cmd");
}

// A command that stops its own queue would wait for its own end.
TEST(AsyncQueueDeathTest, StopFromTheWorkerIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        async_queue queue;
        std::promise<void> never;
        queue.add_sequential(make_call(0, [&queue] { queue.stop(); }));
        never.get_future().wait_for(std::chrono::seconds(60));
      },
      "Assertion failed: .*async_queue::stop: called from the queue's own worker");
}

TEST(AsyncQueueDeathTest, DatabaseIdOutsideZeroToNineIsAProgrammingError) {
  journal log;
  for (int id : {didNone, -1, 100}) {
    EXPECT_DEATH(named_command(log, "bad", 0, id),
                 "Assertion failed: id >= didDefault && id <= didDBO9")
        << id;
  }
  for (int id = didDefault; id <= didDBO9; ++id)
    EXPECT_EQ(named_command(log, "ok", 0, id).db_id(), id);
}

}  // namespace
}  // namespace core2
