#include "importer/importer_manager.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "importer/importer_registry.h"
#include "importer/start_importer_command.h"
#include "music_library/fuzzy_manager.h"
#include "synchronization/sync_blocker.h"
#include "uploads/upload_completions.h"
#include "utils/assertion.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "web_client/json_error.h"

namespace core2 {

constexpr std::chrono::milliseconds importer_manager::start_retry_delay;

importer_manager& importer_manager::instance() {
  // The queue that deferred starts are posted to is built first, so that it
  // outlives the manager and its retry timer at exit.
  async_queue::instance();
  static importer_manager manager;
  return manager;
}

importer_manager::importer_manager() : _importers{iidDirectory, iidDevice, iidKnown2, iidKnown5} {}

importer_manager::~importer_manager() { _retry.shutdown(); }

std::shared_ptr<importer> importer_manager::active(importer_id_t id) {
  auto it = _active_importers.find(id);
  // clang-format off
  HV_ASSERT(_active_importers.end () != it);
  // clang-format on
  return it->second;
}

void importer_manager::activate_importer(importer_id_t i_id) {
  mutex_guard hold(_mutex);
  // clang-format off
  HV_ASSERT(_importers.end () != std::find ( _importers.begin (), _importers.end (), i_id ));
  // clang-format on
  if (_active_importers.count(i_id) != 0) return;
  std::shared_ptr<importer> imp = importer_registry::create(i_id);
  HV_ASSERT(NULL != imp);
  const bool test = _active_importers.emplace(i_id, std::move(imp)).second;
  HV_ASSERT(test);
}

void importer_manager::deactivate_importer(importer_id_t id) {
  std::shared_ptr<importer> gone;
  {
    mutex_guard hold(_mutex);
    gone = active(id);
    _active_importers.erase(id);
  }
  // Deleted here, outside the mutex (its destructor joins its worker).
}

void importer_manager::add_source(importer_id_t id, std::unique_ptr<media_source> src) {
  mutex_guard hold(_mutex);
  HV_ASSERT(NULL != src);
  active(id)->add_source(std::move(src));
}

void importer_manager::start_importer(importer_id_t id, const import_progress_callback& progress,
                                      const import_done_callback& done) {
  start(id, progress, done, deferral::post_now, nullptr);
}

void importer_manager::start_importer_if_idle(importer_id_t id,
                                              const import_progress_callback& progress,
                                              const import_done_callback& done) {
  bool running;
  {
    mutex_guard hold(_mutex);
    running = active(id)->is_running();
  }
  // A start that races with this one is taken in by the run it started,
  // which also walks this caller's source: deciding outside the mutex loses
  // nothing.
  if (!running) start(id, progress, done, deferral::post_now, nullptr);
}

void importer_manager::resume_deferred_start(importer_id_t id,
                                             const import_progress_callback& progress,
                                             const import_done_callback& done,
                                             std::shared_ptr<waiting_start> waiting) {
  // Dropped after shut-down: `waiting` comes off the count as it goes.
  if (_shut_down) return;
  start(id, progress, done, deferral::post_later, std::move(waiting));
  // Counted once decided, so that a count seen includes what the turn did.
  ++_deferred_turns;
}

void importer_manager::start(importer_id_t id, const import_progress_callback& progress,
                             const import_done_callback& done, deferral how,
                             std::shared_ptr<waiting_start> waiting) {
  std::shared_ptr<importer> imp;
  {
    // A kind that is not active is the caller's error, found on its thread.
    mutex_guard hold(_mutex);
    imp = active(id);
  }
  std::uint64_t bit_stamp;
  {
    mutex_guard counting(_count_lock);
    bit_stamp = next_bit_stamp();
  }
  set_importing(true, bit_stamp);
  sync_blocker blocker(sync_blocker::taking::if_allowed);
  if (!blocker.held()) {
    if (settings_store::instance().get_bool(settings_keys::is_syncing)) {
      // A sync runs: try again when the command's turn comes, and from the
      // command on once a second, for as long as a sync runs. Counted as
      // waiting (once, however often it is retried), so that the end of a
      // run meanwhile leaves the bit on; set again with that count, as a
      // start counted as running is.
      if (!waiting) {
        {
          mutex_guard counting(_count_lock);
          ++_waiting_starts;
          bit_stamp = next_bit_stamp();
        }
        waiting = std::make_shared<waiting_start>(*this);
        set_importing(true, bit_stamp);
      }
      if (how == deferral::post_now) {
        async_queue::instance().add_discardable(
            new start_importer_command(id, progress, done, std::move(waiting)));
      } else {
        _retry.schedule([id, progress, done, waiting] {
          async_queue::instance().add_discardable(
              new start_importer_command(id, progress, done, waiting));
        });
      }
      return;
    }
    // Sync is held back by someone else's blocker, but no sync runs. The
    // import goes ahead and takes a blocker of its own all the same: its end
    // gives one back, and that must not be the other holder's.
    blocker = sync_blocker(sync_blocker::taking::always);
  }

  // Outside both locks: a start joins the worker of a finished run, and the
  // workers run callbacks that may ask the manager anything. Counted
  // before the start, so that the run's finish never sees the count
  // without it.
  imp->set_callbacks(progress, done);
  {
    mutex_guard counting(_count_lock);
    change_count(1);
    // A waiting start moves from one count to the other at once, so that
    // no end in between finds neither.
    if (waiting && !waiting->_started) {
      waiting->_started = true;
      --_waiting_starts;
    }
    // Set again with the count: the end of a run that found the count at
    // 0 before this start was counted must not leave the bit clear.
    bit_stamp = next_bit_stamp();
  }
  publish_count();
  set_importing(true, bit_stamp);
  // The run's pass ends with the library cleaner, which gives the blocker
  // back; left before the run starts, so that no end of the run can come
  // before it.
  blocker.leave_to_pass();
  if (imp->start()) return;
  // Taken in by the run under way, which walks this caller's source and
  // ends once, for the start that began it. This start's count comes off
  // as a finish's does: when that run's finish came while the start was
  // being decided, it saw this count and was not the last, so the end of
  // the import falls to this start.
  const finished_import finished = count_finished_import(0);
  sync_blocker::adopt_pass().give_back();
  if (finished.last) end_import(finished);
}

void importer_manager::end_import(const finished_import& finished) {
  // The rebuild starts before the import is reported as ended, so that
  // whoever sees the end and then waits for the index waits for this
  // build.
  if (finished.songs_queued) fuzzy_manager::instance().restart();
  if (finished.clears_bit) set_importing(false, finished.bit_stamp);
}

waiting_start::~waiting_start() { _manager.drop_waiting_start(*this); }

void importer_manager::drop_waiting_start(waiting_start& start) {
  std::uint64_t bit_stamp = 0;
  {
    mutex_guard counting(_count_lock);
    if (start._started) return;
    --_waiting_starts;
    if (_waiting_starts != 0 || _running_count.load() != 0) return;
    bit_stamp = next_bit_stamp();
  }
  set_importing(false, bit_stamp);
}

int importer_manager::waiting_start_count() {
  mutex_guard counting(_count_lock);
  return _waiting_starts;
}

void importer_manager::stop_importer(importer_id_t id) {
  std::shared_ptr<importer> imp;
  {
    mutex_guard hold(_mutex);
    imp = active(id);
  }
  stop_outside_mutex(*imp);
}

void importer_manager::stop_outside_mutex(importer& imp) {
  imp.stop();
  if (!imp.take_unfinished_run()) return;
  // The run ended without its finish: settle what the finish would have.
  const finished_import finished = count_finished_import(0);
  if (finished.songs_queued) {
    // No index rebuild while stopping: the next run's end makes it.
    mutex_guard counting(_count_lock);
    _songs_queued = true;
  }
  // The blocker the run left to its pass, which will not end now.
  sync_blocker::adopt_pass().give_back();
  if (finished.clears_bit) set_importing(false, finished.bit_stamp);
}

bool importer_manager::is_importer_running(importer_id_t id) {
  mutex_guard hold(_mutex);
  return active(id)->is_running();
}

void importer_manager::on_upload_songs(json_response* response, json_error* error, bool& keep) {
  core2::on_upload_songs(response, error, keep);
}

void importer_manager::on_upload_songs_final(json_response* response, json_error* error,
                                             bool& keep) {
  core2::on_upload_songs_final(response, error, keep);
}

bool importer_manager::is_importing() {
  return settings_store::instance().get_int(settings_keys::importers_count, 0) != 0;
}

void importer_manager::get_importer_ids(std::vector<importer_id_t>& ids) {
  mutex_guard hold(_mutex);
  ids = _importers;
}

void importer_manager::get_active_importer_ids(std::vector<importer_id_t>& ids) {
  mutex_guard hold(_mutex);
  ids.clear();
  for (const auto& entry : _active_importers) ids.push_back(entry.first);
}

void importer_manager::add_to_count(int delta) {
  {
    mutex_guard counting(_count_lock);
    change_count(delta);
  }
  publish_count();
}

void importer_manager::publish_count() {
  // Writers of the setting take turns, and each writes the count as it is
  // when its turn comes: whatever order they come in, the last write is of
  // the latest count.
  mutex_guard writing(_count_setting_writer);
  settings_store::instance().set_int(settings_keys::importers_count, _running_count.load(), false);
}

importer_manager::finished_import importer_manager::count_finished_import(int imported) {
  finished_import finished;
  {
    mutex_guard counting(_count_lock);
    change_count(-1);
    if (imported > 0) _songs_queued = true;
    if (_running_count.load() == 0) {
      finished.last = true;
      finished.songs_queued = _songs_queued;
      _songs_queued = false;
      // A start waiting for a sync keeps the bit on.
      finished.clears_bit = _waiting_starts == 0;
      if (finished.clears_bit) finished.bit_stamp = next_bit_stamp();
    }
  }
  publish_count();
  return finished;
}

void importer_manager::change_count(int delta) {
  // A finish without its start (a programming error) must not leave the
  // count below zero, where is_importing() would answer true for good.
  if (_running_count.load() + delta < 0) {
    write_error_log("importer_manager: an import ended that was not counted");
    delta = -_running_count.load();
  }
  _running_count += delta;
}

void importer_manager::shutdown() {
  _shut_down = true;
  _retry.shutdown();
  std::map<importer_id_t, std::shared_ptr<importer>> importers;
  {
    mutex_guard hold(_mutex);
    importers.swap(_active_importers);
  }
  // Stopped and deleted outside the mutex, in ascending kinds.
  for (auto& entry : importers) stop_outside_mutex(*entry.second);
  importers.clear();
}

}  // namespace core2
