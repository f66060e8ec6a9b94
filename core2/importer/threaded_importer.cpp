#include "importer/threaded_importer.h"

#include "importer/import_mutex.h"

#include "async_queue/async_queue.h"
#include "importer/finish_command.h"

#include <utility>

namespace core2 {

std::mutex& import_mutex() {
  static std::mutex m;
  return m;
}

threaded_importer::~threaded_importer() {
  _stop_requested = true;
  join_worker();
}

bool threaded_importer::start() {
  // Start and stop may come from different threads: the worker lock keeps
  // each whole, so a stop never joins a worker that a racing start made.
  mutex_guard worker(_worker_lock);
  {
    mutex_guard hold(_mutex);
    if (!_idle) return false;
    _idle = false;
    _running = true;
  }
  // A worker of an earlier run has left its loop; wait for its last steps
  // (it posts that run's finish).
  if (_worker.joinable()) _worker.join();
  _stop_requested = false;
  _changed_count = 0;
  _seen_count = 0;
  _tally = std::make_shared<import_tally>();
  _unfinished = true;
  _worker = std::thread([this] { run(); });
  return true;
}

void threaded_importer::stop() {
  _stop_requested = true;
  {
    mutex_guard worker(_worker_lock);
    // Asked from the worker itself (a callback): it ends at its next check.
    if (_worker.joinable() && _worker.get_id() == std::this_thread::get_id()) return;
    if (_worker.joinable()) _worker.join();
  }
  mutex_guard hold(_mutex);
  _idle = true;
  _running = false;
}

std::unique_ptr<media_source> threaded_importer::take_next_source(
    import_progress_callback& progress, import_done_callback& done) {
  mutex_guard hold(_mutex);
  std::unique_ptr<media_source> next;
  if (!stop_requested()) next = take_front_source();
  progress = _progress;
  done = _done;
  if (next == nullptr) {
    _running = false;
    _idle = true;
  }
  return next;
}

void threaded_importer::post_finish(int db_id, const import_done_callback& done) {
  _unfinished = false;
  auto* finish = new finish_command(done, 0, _seen_count, db_id);
  finish->set_tally(_tally);
  async_queue::instance().add_sequential(finish);
}

void threaded_importer::end_run() {
  mutex_guard hold(_mutex);
  _running = false;
  _idle = true;
}

void threaded_importer::join_worker() {
  mutex_guard hold(_worker_lock);
  if (_worker.joinable()) _worker.join();
}

}  // namespace core2
