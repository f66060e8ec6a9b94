#include "importer/importer.h"

#include <utility>

namespace core2 {

importer::~importer() {
  // Whether idle or not, what is left to the base is the queue: a concrete
  // importer's stop has already run in its own destructor.
  clear_sources();
}

void importer::add_source(std::unique_ptr<media_source> src) {
  mutex_guard hold(_mutex);
  _sources.push_back(std::move(src));
}

void importer::set_callbacks(const import_progress_callback& progress,
                             const import_done_callback& done) {
  mutex_guard hold(_mutex);
  _progress = progress;
  _done = done;
}

bool importer::start() { return false; }

void importer::stop() { clear_sources(); }

void importer::clear_sources() {
  decltype(_sources) taken;
  {
    mutex_guard hold(_mutex);
    taken.swap(_sources);
  }
  while (!taken.empty()) taken.pop_front();
}

bool importer::is_running() {
  mutex_guard hold(_mutex);
  return _running;
}

std::unique_ptr<media_source> importer::take_front_source() {
  if (_sources.empty()) return nullptr;
  std::unique_ptr<media_source> front = std::move(_sources.front());
  _sources.pop_front();
  return front;
}

}  // namespace core2
