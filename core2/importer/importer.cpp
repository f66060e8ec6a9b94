#include "importer/importer.h"

#include <utility>

namespace core2 {

importer::~importer() {
  // Whether idle or not, what is left to the base is the queue: a concrete
  // importer's stop has already run in its own destructor.
  clear_sources();
}

void importer::add_source(std::unique_ptr<media_source> src) {
  lock_queue();
  _sources.push_back(std::move(src));
  unlock_queue();
}

void importer::set_callbacks(const import_progress_callback& progress,
                             const import_done_callback& done) {
  lock_queue();
  _progress = progress;
  _done = done;
  unlock_queue();
}

bool importer::start() { return false; }

void importer::stop() { clear_sources(); }

void importer::clear_sources() {
  lock_queue();
  while (!_sources.empty()) _sources.pop_front();
  unlock_queue();
}

bool importer::is_running() {
  lock_state();
  const bool running = _running;
  unlock_state();
  return running;
}

std::unique_ptr<media_source> importer::take_front_source() {
  if (_sources.empty()) return nullptr;
  std::unique_ptr<media_source> front = std::move(_sources.front());
  _sources.pop_front();
  return front;
}

}  // namespace core2
