#include "importer/threaded_importer.h"

#include "importer/import_mutex.h"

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
  {
    std::lock_guard<std::mutex> hold(_mutex);
    if (!_idle) return false;
    _idle = false;
    _running = true;
  }
  // A worker of an earlier run has left its loop; wait for its last steps.
  join_worker();
  _stop_requested = false;
  _changed_count = 0;
  _seen_count = 0;
  std::lock_guard<std::mutex> hold(_worker_lock);
  _worker = std::thread([this] { run(); });
  return true;
}

void threaded_importer::stop() {
  _stop_requested = true;
  join_worker();
  std::lock_guard<std::mutex> hold(_mutex);
  _idle = true;
  _running = false;
}

std::unique_ptr<media_source> threaded_importer::take_next_source(
    import_progress_callback& progress, import_done_callback& done) {
  std::lock_guard<std::mutex> hold(_mutex);
  std::unique_ptr<media_source> next;
  if (!stop_requested()) next = take_front_source();
  if (next == nullptr) {
    _running = false;
    _idle = true;
    return nullptr;
  }
  progress = _progress;
  done = _done;
  return next;
}

void threaded_importer::end_run() {
  std::lock_guard<std::mutex> hold(_mutex);
  _running = false;
  _idle = true;
}

void threaded_importer::join_worker() {
  std::lock_guard<std::mutex> hold(_worker_lock);
  if (_worker.joinable()) _worker.join();
}

}  // namespace core2
