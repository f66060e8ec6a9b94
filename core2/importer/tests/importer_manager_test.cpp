#include "importer/importer_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/async_queue.h"
#include "async_queue/tests/queue_probes.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/started_library.h"
#include "importer/importer_registry.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"
#include "utils/testing/wait_until.h"
#include "utils/testing/worker_gate.h"

namespace core2 {
namespace {

using std::chrono::milliseconds;

// What the test importers saw, process-wide (each case has its own process).
struct importer_probe {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> start_calls{0};
  std::atomic<int> runs{0};
  std::atomic<int> sources_deleted{0};
  std::atomic<int> progress_seen{0};
  std::atomic<class test_importer*> latest{nullptr};
} probe;

// Run once by the next importer start, before it decides (a test's gate).
std::function<void()> start_hook;

class counted_source : public media_source {
 public:
  ~counted_source() override { ++probe.sources_deleted; }
};

// The least importer with a worker: a run starts a thread that waits until
// it is stopped, under the importer's own mutex.
class test_importer : public importer {
 public:
  test_importer() : importer(iidKnown5) {
    ++probe.created;
    probe.latest = this;
  }
  ~test_importer() override {
    stop();
    probe.latest = nullptr;
    ++probe.destroyed;
  }

  // The run's worker ends as after its last source, before its finish is
  // counted; the queued sources stay.
  void end_run() {
    {
      mutex_guard hold(_mutex);
      _idle = true;
      _stop = true;
      _wake.notify_all();
    }
    if (_worker.joinable()) _worker.join();
  }

  bool start() override {
    ++probe.start_calls;
    if (start_hook) {
      const std::function<void()> hook = std::move(start_hook);
      start_hook = nullptr;
      hook();
    }
    import_progress_callback progress;
    {
      mutex_guard hold(_mutex);
      if (!_idle) return false;
      _idle = false;
      _running = true;
      _stop = false;
      progress = _progress;
    }
    if (progress) progress(1);
    _worker = std::thread([this] {
      mutex_guard hold(_mutex);
      _wake.wait(hold.native(), [this]() REQUIRES(_mutex) { return _stop; });
      _running = false;
    });
    ++probe.runs;
    return true;
  }

  void stop() override {
    {
      mutex_guard hold(_mutex);
      _idle = true;
      _stop = true;
      _wake.notify_all();
    }
    if (_worker.joinable()) _worker.join();
    clear_sources();
  }

 private:
  std::condition_variable _wake;
  bool _stop GUARDED_BY(_mutex) = false;
  std::thread _worker;
};

constexpr importer_id_t kTestKind = iidKnown5;

template <typename Pred>
bool wait_for(Pred done, milliseconds limit = milliseconds(5000)) {
  return testing::wait_until(done, limit);
}

class ImporterManagerTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    importer_registry::add(kTestKind, [] { return std::unique_ptr<importer>(new test_importer); });
    status_ = core_status::connect([this](int mask) { mask_ = mask; });
  }
  void TearDown() override {
    async_queue::instance().stop();
    manager().shutdown();
    status_.disconnect();
  }

  static importer_manager& manager() { return importer_manager::instance(); }
  static synchronization_manager& sync() { return synchronization_manager::instance(); }
  static void set_syncing(bool on) {
    settings_store::instance().set_bool(settings_keys::is_syncing, on, false);
  }
  void start() {
    manager().start_importer(
        kTestKind, [](int) { ++probe.progress_seen; }, [](int, int) {});
  }
  bool importing_bit() const { return (mask_ & core_status::importing) != 0; }

  std::atomic<int> mask_{0};
  boost::signals2::connection status_;
};

TEST_F(ImporterManagerTest, ActivatingAKindTwiceGivesOneImporter) {
  std::vector<importer_id_t> ids;
  manager().get_importer_ids(ids);
  EXPECT_EQ(ids, (std::vector<importer_id_t>{iidDirectory, iidDevice, iidKnown2, iidKnown5}));

  manager().get_active_importer_ids(ids);
  EXPECT_TRUE(ids.empty());
  manager().activate_importer(kTestKind);
  manager().activate_importer(kTestKind);
  EXPECT_EQ(probe.created, 1);
  manager().get_active_importer_ids(ids);
  EXPECT_EQ(ids, std::vector<importer_id_t>{kTestKind});

  manager().deactivate_importer(kTestKind);
  EXPECT_EQ(probe.destroyed, 1);
  manager().get_active_importer_ids(ids);
  EXPECT_TRUE(ids.empty());
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\.()[]{}*+?^$|").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

TEST_F(ImporterManagerTest, ProgrammingErrorsDieWithTheirAssertion) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const std::string not_active = "_active_importers.end () != it";
  const auto nothing = [](int) {};
  const auto nothing2 = [](int, int) {};
  EXPECT_DEATH(manager().activate_importer(iidKnown2), escaped("NULL != imp"));
  EXPECT_DEATH(manager().activate_importer(static_cast<importer_id_t>(3)),
               escaped("_importers.end () != std::find ( _importers.begin (), "
                       "_importers.end (), i_id )"));
  EXPECT_DEATH(manager().deactivate_importer(kTestKind), escaped(not_active));
  EXPECT_DEATH(manager().add_source(kTestKind, std::make_unique<counted_source>()),
               escaped(not_active));
  EXPECT_DEATH(manager().start_importer(kTestKind, nothing, nothing2), escaped(not_active));
  EXPECT_DEATH(manager().start_importer_if_idle(kTestKind, nothing, nothing2), escaped(not_active));
  EXPECT_DEATH(manager().stop_importer(kTestKind), escaped(not_active));
  EXPECT_DEATH(manager().is_importer_running(kTestKind), escaped(not_active));
  manager().activate_importer(kTestKind);
  EXPECT_DEATH(manager().add_source(kTestKind, nullptr), escaped("NULL != src"));
}

// One row of the start decision: whether someone else holds sync back (so
// that try_allow_sync answers false) and whether a sync runs.
struct start_case {
  bool other_blocker;
  bool syncing;
  bool starts_now;
};

class ImporterManagerStartTest : public ImporterManagerTest,
                                 public ::testing::WithParamInterface<start_case> {};

TEST_P(ImporterManagerStartTest, StartsNowOrDefersAndHoldsOneBlocker) {
  const start_case c = GetParam();
  manager().activate_importer(kTestKind);
  if (c.other_blocker) sync().allow_sync(false);
  set_syncing(c.syncing);

  start();
  EXPECT_TRUE(importing_bit());
  const int expected = c.starts_now ? 1 : 0;
  EXPECT_EQ(probe.runs, expected);
  EXPECT_EQ(manager().running_import_count(), expected);
  EXPECT_EQ(manager().is_importer_running(kTestKind), c.starts_now);
  if (!c.starts_now) {
    // The deferred start keeps trying while the sync runs: its command's
    // turn and the timer's retry after it both wait again.
    ASSERT_TRUE(wait_for([] { return manager().deferred_start_turns() >= 2; }));
    EXPECT_EQ(probe.start_calls, 0);
    EXPECT_FALSE(manager().is_retry_idle());
    return;
  }
  // A started import holds exactly one blocker of its own: the other
  // holder's give-back leaves sync held, the import's end frees it.
  if (c.other_blocker) {
    sync().allow_sync(true);
    EXPECT_FALSE(sync().is_sync_allowed());
  }
  EXPECT_FALSE(sync().is_sync_allowed());
  sync().allow_sync(true);
  EXPECT_TRUE(sync().is_sync_allowed());
}

INSTANTIATE_TEST_SUITE_P(Table, ImporterManagerStartTest,
                         ::testing::Values(start_case{false, false, true},
                                           start_case{false, true, true},
                                           start_case{true, true, false},
                                           start_case{true, false, true}));

// How a deferred start ends: the other holder gives its blocker back, the
// sync ends (the setting turns false), or both.
struct resume_case {
  bool release_blocker;
  bool end_sync;
};

class ImporterManagerResumeTest : public ImporterManagerTest,
                                  public ::testing::WithParamInterface<resume_case> {};

TEST_P(ImporterManagerResumeTest, DeferredStartRunsOnceWhenSyncLetsIt) {
  const resume_case c = GetParam();
  manager().activate_importer(kTestKind);
  sync().allow_sync(false);
  set_syncing(true);

  // Two starts while the sync runs, the second while the first waits for
  // its retry, leave one start waiting: each second one turn, not two.
  start();
  ASSERT_TRUE(wait_for([] { return manager().deferred_start_turns() >= 1; }));
  start();
  ASSERT_TRUE(wait_for([] { return manager().deferred_start_turns() >= 3; }));
  EXPECT_EQ(probe.start_calls, 0);
  EXPECT_EQ(manager().running_import_count(), 0);

  if (c.release_blocker) sync().allow_sync(true);
  if (c.end_sync) set_syncing(false);
  ASSERT_TRUE(wait_for([] { return probe.runs == 1; }));
  EXPECT_TRUE(manager().is_importer_running(kTestKind));
  EXPECT_EQ(probe.progress_seen, 1);  // the callbacks travelled with the start
  // Nothing else was waiting: once the timer has nothing left and the
  // queue ran what it had, no second start came.
  ASSERT_TRUE(wait_for([] { return manager().is_retry_idle(); }));
  testing::drain(async_queue::instance());
  EXPECT_EQ(probe.start_calls, 1);
  EXPECT_EQ(manager().running_import_count(), 1);
  // The start that ran is counted as running only, and the one the second
  // start superseded came off the waiting count.
  EXPECT_EQ(manager().waiting_start_count(), 0);
  EXPECT_FALSE(sync().is_sync_allowed());
}

INSTANTIATE_TEST_SUITE_P(Table, ImporterManagerResumeTest,
                         ::testing::Values(resume_case{true, false}, resume_case{false, true},
                                           resume_case{true, true}));

TEST_F(ImporterManagerTest, StartIfIdleWhileRunningDoesNothing) {
  manager().activate_importer(kTestKind);
  start();
  ASSERT_TRUE(manager().is_importer_running(kTestKind));
  core_status::set(core_status::importing, false);

  manager().start_importer_if_idle(
      kTestKind, [](int) {}, [](int, int) {});
  EXPECT_FALSE(importing_bit());
  EXPECT_EQ(probe.start_calls, 1);
  EXPECT_EQ(manager().running_import_count(), 1);

  // Once stopped, it starts again.
  manager().stop_importer(kTestKind);
  EXPECT_FALSE(manager().is_importer_running(kTestKind));
  manager().start_importer_if_idle(
      kTestKind, [](int) {}, [](int, int) {});
  EXPECT_TRUE(importing_bit());
  EXPECT_EQ(probe.runs, 2);
}

TEST_F(ImporterManagerTest, StartTakenInByARunGivesItsBlockerBack) {
  manager().activate_importer(kTestKind);
  start();
  start();  // taken in by the run under way, which walks its source too
  EXPECT_EQ(probe.start_calls, 2);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_EQ(manager().running_import_count(), 1);
  EXPECT_EQ(settings_store::instance().get_int(settings_keys::importers_count, 0), 1);
  EXPECT_TRUE(manager().is_importing());
  // The run ends once and gives back the one blocker it holds.
  sync().allow_sync(true);
  EXPECT_TRUE(sync().is_sync_allowed());
}

// A start waits for its importer's start (which joins the worker of a
// finished run) with no lock of the manager held: the finish of the run
// under way is counted meanwhile. The start, taken in by that run, then
// comes off the count last and ends the import in the finish's place.
TEST_F(ImporterManagerTest, AFinishIsCountedWhileAStartWaitsForItsImporter) {
  manager().activate_importer(kTestKind);
  start();
  ASSERT_EQ(manager().running_import_count(), 1);
  testing::worker_gate held;
  std::thread starting;
  held.close([&](std::function<void()> blocker) {
    start_hook = std::move(blocker);
    starting = std::thread([this] { start(); });
  });

  std::atomic<bool> counted{false};
  importer_manager::finished_import finished;
  std::thread finishing([&] {
    finished = manager().count_finished_import(0);
    counted = true;
  });
  const bool finish_went_through = wait_for([&] { return counted.load(); });
  held.open();
  starting.join();
  finishing.join();
  ASSERT_TRUE(finish_went_through) << "the finish waited for the importer's start";
  EXPECT_FALSE(finished.last);  // the waiting start was still counted
  EXPECT_EQ(probe.runs, 1);     // taken in by the run under way
  EXPECT_EQ(manager().running_import_count(), 0);
  EXPECT_FALSE(manager().is_importing());
  EXPECT_FALSE(importing_bit());
}

// The end of a run finds the count at 0, and before it clears the importing
// bit a new start begins a run: the bit stays on while that run goes.
TEST_F(ImporterManagerTest, AnEndingRunLeavesTheBitOfAStartCountedAfterItsEnd) {
  manager().activate_importer(kTestKind);
  start();
  ASSERT_EQ(probe.runs, 1);
  probe.latest.load()->end_run();
  const importer_manager::finished_import finished = manager().count_finished_import(0);
  ASSERT_TRUE(finished.last);

  start();  // a new run, begun between the end's decision and its clearing
  ASSERT_EQ(probe.runs, 2);
  sync().allow_sync(true);  // the ended run's blocker, as its finish gives it
  manager().end_import(finished);

  EXPECT_TRUE(manager().is_importer_running(kTestKind));
  EXPECT_TRUE(manager().is_importing());
  EXPECT_TRUE(core_status::get() & core_status::importing);
  EXPECT_TRUE(importing_bit());
}

// How a start waiting for a sync ends: the sync ends and the start runs,
// or the manager shuts down first and drops it.
struct waiting_case {
  const char* name;
  bool sync_ends;
};

class ImporterManagerWaitingTest : public ImporterManagerTest,
                                   public ::testing::WithParamInterface<waiting_case> {};

// A run ends while another start waits for a sync: the importing bit stays
// on while the start waits, and goes off only when nothing runs or waits.
TEST_P(ImporterManagerWaitingTest, ARunsEndLeavesTheBitOfAStartWaitingForASync) {
  const waiting_case c = GetParam();
  manager().activate_importer(kTestKind);
  start();
  ASSERT_EQ(probe.runs, 1);
  sync().allow_sync(false);  // the sync's own blocker
  set_syncing(true);
  start();  // waits for the sync
  EXPECT_EQ(manager().waiting_start_count(), 1);
  EXPECT_EQ(manager().running_import_count(), 1);

  probe.latest.load()->end_run();
  const importer_manager::finished_import finished = manager().count_finished_import(0);
  ASSERT_TRUE(finished.last);
  sync().allow_sync(true);  // the ended run's blocker, as its finish gives it
  manager().end_import(finished);
  EXPECT_TRUE(importing_bit());
  EXPECT_TRUE(core_status::get() & core_status::importing);
  EXPECT_EQ(manager().waiting_start_count(), 1);
  EXPECT_FALSE(manager().is_importing());  // the setting counts runs only

  if (c.sync_ends) {
    set_syncing(false);
    sync().allow_sync(true);
    ASSERT_TRUE(wait_for([] { return probe.runs == 2; }));
    // Moved from waiting to running: its end is the last and clears the bit.
    EXPECT_EQ(manager().waiting_start_count(), 0);
    EXPECT_EQ(manager().running_import_count(), 1);
    EXPECT_TRUE(importing_bit());
    probe.latest.load()->end_run();
    const importer_manager::finished_import second = manager().count_finished_import(0);
    ASSERT_TRUE(second.last);
    manager().end_import(second);
  } else {
    // Dropped unrun at shut-down, in the core's order.
    async_queue::instance().stop();
    manager().shutdown();
    EXPECT_EQ(probe.runs, 1);
  }
  EXPECT_FALSE(importing_bit());
  EXPECT_FALSE(core_status::get() & core_status::importing);
  EXPECT_EQ(manager().waiting_start_count(), 0);
  EXPECT_EQ(manager().running_import_count(), 0);
  EXPECT_FALSE(manager().is_importing());
}

INSTANTIATE_TEST_SUITE_P(Table, ImporterManagerWaitingTest,
                         ::testing::Values(waiting_case{"SyncEnds", true},
                                           waiting_case{"ShutDown", false}),
                         [](const ::testing::TestParamInfo<waiting_case>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ImporterManagerTest, StopAndDeactivateDeleteQueuedSources) {
  manager().activate_importer(kTestKind);
  for (int i = 0; i < 3; ++i) manager().add_source(kTestKind, std::make_unique<counted_source>());
  start();
  manager().add_source(kTestKind, std::make_unique<counted_source>());
  manager().stop_importer(kTestKind);
  EXPECT_EQ(probe.sources_deleted, 4);
  EXPECT_FALSE(manager().is_importer_running(kTestKind));

  manager().add_source(kTestKind, std::make_unique<counted_source>());
  manager().deactivate_importer(kTestKind);
  EXPECT_EQ(probe.sources_deleted, 5);
  EXPECT_EQ(probe.destroyed, 1);
}

TEST_F(ImporterManagerTest, ShutdownStopsJoinsAndDeletes) {
  manager().shutdown();  // nothing active: nothing happens
  EXPECT_EQ(probe.created, 0);
}

TEST_F(ImporterManagerTest, ShutdownStopsRunningImportersAndAPendingRetry) {
  manager().activate_importer(kTestKind);
  manager().add_source(kTestKind, std::make_unique<counted_source>());
  start();
  ASSERT_TRUE(manager().is_importer_running(kTestKind));
  // A second start waits for a running sync.
  sync().allow_sync(false);
  set_syncing(true);
  start();
  ASSERT_TRUE(wait_for([] { return manager().deferred_start_turns() == 1; }));
  ASSERT_FALSE(manager().is_retry_idle());

  manager().shutdown();
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_EQ(probe.sources_deleted, 1);
  std::vector<importer_id_t> ids;
  manager().get_active_importer_ids(ids);
  EXPECT_TRUE(ids.empty());

  // The waiting start is gone with the manager's services.
  sync().allow_sync(true);
  set_syncing(false);
  ASSERT_TRUE(wait_for([] { return manager().is_retry_idle(); }));
  testing::drain(async_queue::instance());
  EXPECT_EQ(probe.start_calls, 1);
  EXPECT_EQ(manager().deferred_start_turns(), 1);
}

TEST_F(ImporterManagerTest, IsImportingFollowsTheSetting) {
  EXPECT_FALSE(manager().is_importing());
  settings_store::instance().set_int(settings_keys::importers_count, 2, false);
  EXPECT_TRUE(manager().is_importing());
  // The count writes the setting: it follows the running imports.
  manager().add_to_count(1);
  EXPECT_EQ(settings_store::instance().get_int(settings_keys::importers_count, 0), 1);
  const importer_manager::finished_import finished = manager().count_finished_import(0);
  EXPECT_TRUE(finished.last);
  EXPECT_FALSE(finished.songs_queued);
  EXPECT_FALSE(manager().is_importing());
  // An end without its start leaves the count at 0.
  manager().add_to_count(-1);
  EXPECT_EQ(manager().running_import_count(), 0);
  EXPECT_FALSE(manager().is_importing());
}

}  // namespace
}  // namespace core2
