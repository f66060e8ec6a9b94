#include "importer/importer.h"

#include <utility>

namespace core2 {

class importer::queue_guard {
 public:
  explicit queue_guard(importer& owner) : _owner(owner) { _owner.lock_queue(); }
  ~queue_guard() { _owner.unlock_queue(); }
  queue_guard(const queue_guard&) = delete;
  queue_guard& operator=(const queue_guard&) = delete;

 private:
  importer& _owner;
};

class importer::state_guard {
 public:
  explicit state_guard(importer& owner) : _owner(owner) { _owner.lock_state(); }
  ~state_guard() { _owner.unlock_state(); }
  state_guard(const state_guard&) = delete;
  state_guard& operator=(const state_guard&) = delete;

 private:
  importer& _owner;
};

importer::~importer() {
  // Whether idle or not, what is left to the base is the queue: a concrete
  // importer's stop has already run in its own destructor.
  clear_sources();
}

void importer::add_source(std::unique_ptr<media_source> src) {
  queue_guard hold(*this);
  _sources.push_back(std::move(src));
}

void importer::set_callbacks(const import_progress_callback& progress,
                             const import_done_callback& done) {
  queue_guard hold(*this);
  _progress = progress;
  _done = done;
}

bool importer::start() { return false; }

void importer::stop() { clear_sources(); }

void importer::clear_sources() {
  decltype(_sources) taken;
  {
    queue_guard hold(*this);
    taken.swap(_sources);
  }
  while (!taken.empty()) taken.pop_front();
}

bool importer::is_running() {
  state_guard hold(*this);
  return _running;
}

std::unique_ptr<media_source> importer::take_front_source() {
  if (_sources.empty()) return nullptr;
  std::unique_ptr<media_source> front = std::move(_sources.front());
  _sources.pop_front();
  return front;
}

}  // namespace core2
