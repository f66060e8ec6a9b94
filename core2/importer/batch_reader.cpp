#include "importer/batch_reader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "importer/artwork_file.h"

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
  if (wait) _changed.wait(lock, [this] { return _read > 0 || (_batches.empty() && !_open); });
  if (_read == 0) return nullptr;
  std::unique_ptr<import_batch> batch = std::move(_batches.front());
  _batches.pop_front();
  --_read;
  lock.unlock();
  _changed.notify_all();  // room for a batch to hand over
  return batch;
}

void batch_reader::open() {
  std::lock_guard<std::mutex> lock(_lock);
  _open = true;
}

void batch_reader::close() {
  {
    std::lock_guard<std::mutex> lock(_lock);
    _open = false;
  }
  _changed.notify_all();
}

void batch_reader::wait_for_room(std::size_t most) {
  std::unique_lock<std::mutex> lock(_lock);
  _changed.wait(lock, [&] { return _quit || _batches.size() < std::max<std::size_t>(most, 1); });
}

std::size_t batch_reader::pending() {
  std::lock_guard<std::mutex> lock(_lock);
  return _batches.size();
}

bool batch_reader::ready() {
  std::lock_guard<std::mutex> lock(_lock);
  return _read > 0;
}

void batch_reader::run() {
  // The covers of the batch read last, synced by a helper while the next
  // batch is read; that batch counts as read once the helper is joined.
  std::thread syncing;
  std::unique_lock<std::mutex> lock(_lock);
  auto hand_over_synced = [&] {
    if (!syncing.joinable()) return;
    lock.unlock();
    syncing.join();
    lock.lock();
    ++_read;
    _changed.notify_all();
  };
  auto next_to_read = [&] { return _read + (syncing.joinable() ? 1 : 0); };
  for (;;) {
    // Nothing more to read: the batch being synced is handed over as soon
    // as it is.
    if (next_to_read() >= _batches.size()) hand_over_synced();
    _changed.wait(lock, [&] { return _quit || next_to_read() < _batches.size(); });
    if (_quit) break;
    // Batches stay where they are until taken, and only read ones are
    // taken: this one is the reader's alone while it is read unlocked.
    import_batch* batch = _batches[next_to_read()].get();
    lock.unlock();
    batch->insert_tags = taglib_fill_song_tags::read_batch(batch->inserts, _stop, _threads);
    batch->update_tags = taglib_fill_song_tags::read_batch(batch->updates, _stop, _threads);
    std::vector<std::string> covers = take_written_artwork_files();
    lock.lock();
    hand_over_synced();
    if (covers.empty()) {
      ++_read;
      _changed.notify_all();
    } else {
      syncing = std::thread([covers = std::move(covers)] { sync_artwork_files(covers); });
    }
  }
  lock.unlock();
  if (syncing.joinable()) syncing.join();
}

}  // namespace core2
