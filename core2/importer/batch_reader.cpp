#include "importer/batch_reader.h"

#include <algorithm>

namespace core2 {

unsigned batch_reader::default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max(1u, std::min(4u, cores > 1 ? cores - 1 : 1u));
}

batch_reader::batch_reader(const std::atomic<bool>* stop, unsigned threads)
    : _stop(stop), _threads(std::max(1u, threads)), _thread(&batch_reader::run, this) {}

batch_reader::~batch_reader() {
  {
    std::lock_guard<std::mutex> lock(_lock);
    _quit = true;
  }
  _changed.notify_all();
  _thread.join();
}

void batch_reader::read(std::unique_ptr<import_batch> batch) {
  {
    std::lock_guard<std::mutex> lock(_lock);
    _batches.push_back(std::move(batch));
  }
  _changed.notify_all();
}

std::unique_ptr<import_batch> batch_reader::take(bool wait) {
  std::unique_lock<std::mutex> lock(_lock);
  if (wait) _changed.wait(lock, [this] { return _batches.empty() || _read > 0; });
  if (_read == 0) return nullptr;
  std::unique_ptr<import_batch> batch = std::move(_batches.front());
  _batches.pop_front();
  --_read;
  return batch;
}

std::size_t batch_reader::pending() {
  std::lock_guard<std::mutex> lock(_lock);
  return _batches.size();
}

void batch_reader::run() {
  std::unique_lock<std::mutex> lock(_lock);
  for (;;) {
    _changed.wait(lock, [this] { return _quit || _read < _batches.size(); });
    if (_quit) return;
    // Batches stay where they are until taken, and only read ones are
    // taken: this one is the reader's alone while it is read unlocked.
    import_batch* batch = _batches[_read].get();
    lock.unlock();
    batch->insert_tags = taglib_fill_song_tags::read_batch(batch->inserts, _stop, _threads);
    batch->update_tags = taglib_fill_song_tags::read_batch(batch->updates, _stop, _threads);
    lock.lock();
    ++_read;
    _changed.notify_all();
  }
}

}  // namespace core2
