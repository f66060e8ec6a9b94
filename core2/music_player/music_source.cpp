/*
 * Steps through the rows of a song collection, in order or by a shuffled permutation, and loads
 * the chosen song into current_song. The position marker normally holds the row after the current
 * song, so a forward step in order takes the marked row; _cursor does the same within the
 * permutation. Both steps pick the row under _lock and load it after releasing the lock. A
 * collection update deals a new permutation in random order when the row count has changed.
 */
#include "music_player/music_source.h"

#include <algorithm>

#include "music_library/collections_manager.h"

namespace core2 {

// Lets the refresh thread's slot reach the source only while it exists:
// the destructor clears the pointer under the guard's mutex, so it waits
// for a slot that is running.
struct music_source::slot_guard {
  std::mutex mutex;
  music_source* source = nullptr;
};

music_source::music_source(int kind, int order, std::shared_ptr<song_collection> collection,
                           int start_row, std::uint32_t seed)
    : music_source_interface(kind, order),
      _collection(std::move(collection)),
      _guard(std::make_shared<slot_guard>()),
      _position(std::max(0, start_row)),
      _rng(seed) {
  _guard->source = this;
  std::weak_ptr<slot_guard> weak = _guard;
  _updated = collections_manager::instance().connect_collection_updated(
      [weak](cached_collection_base* c, bool recentered) {
        std::shared_ptr<slot_guard> guard = weak.lock();
        if (!guard) return;
        // Lock order: the guard's mutex comes first, then _lock inside on_collection_updated, so
        // it must not be taken while _lock is held.
        std::lock_guard<std::mutex> lock(guard->mutex);
        if (guard->source) guard->source->on_collection_updated(c, recentered);
      });
}

music_source::~music_source() {
  _updated.disconnect();
  std::lock_guard<std::mutex> lock(_guard->mutex);
  _guard->source = nullptr;
}

int music_source::count() { return _collection ? static_cast<int>(_collection->count()) : 0; }

int music_source::position() { return _position.load(); }

void music_source::set_position(int position) {
  std::lock_guard<std::mutex> lock(_lock);
  _position.store(position);
  // A used-up random order starts a new one there (repeat all).
  if (order == msoRandom && _cursor >= _permutation.size()) {
    // Emptied, the permutation is dealt again by the next forward step, with this position first;
    // an unfinished one carries on from its cursor instead.
    _permutation.clear();
    _cursor = 0;
  }
}

bool music_source::find_song(int row, song_metadata& out) {
  if (!_collection || row < 0) return false;
  return _collection->get(static_cast<std::uint32_t>(row), out, true);
}

void music_source::set_order(int new_order) {
  std::lock_guard<std::mutex> lock(_lock);
  order = new_order;
}

int music_source::current_order() {
  std::lock_guard<std::mutex> lock(_lock);
  return order;
}

bool music_source::load_row(int row, bool request) {
  if (!_collection || row < 0) return false;
  const std::uint32_t r = static_cast<std::uint32_t>(row);
  if (_collection->get(r, current_song, request)) return true;
  // When the collection cannot supply the row, the song is loaded by its id; id 0 counts as no
  // song.
  const std::uint32_t id = _collection->id_at(r);
  return id != 0 && load_song(id);
}

bool music_source::next(const std::string&) {
  int row;
  {
    std::lock_guard<std::mutex> lock(_lock);
    if (order == msoRandom) {
      if (_permutation.size() != static_cast<std::size_t>(count())) {
        reshuffle_locked(_position.load());
      }
      if (_cursor >= _permutation.size()) return false;
      row = static_cast<int>(_permutation[_cursor]);
      ++_cursor;
      if (_cursor < _permutation.size()) {
        _position.store(row + 1);
      } else {
        _cursor = _permutation.size();
        // The last entry puts the marker at the end whatever its row: with 5 songs ending on row 2
        // it becomes 5, not 3.
        _position.store(static_cast<int>(_permutation.size()));
      }
    } else {
      row = _position.load();
      // The marker moves before the load, so a row that fails to load is passed by the next call.
      _position.store(std::min(row + 1, count()));
      _permutation.clear();
      _cursor = 0;
    }
  }
  return load_row(row, false);
}

bool music_source::previous(const std::string&) {
  int row;
  {
    std::lock_guard<std::mutex> lock(_lock);
    if (order == msoRandom) {
      if (_permutation.size() != static_cast<std::size_t>(count())) return false;
      // A cursor of 1 means the first entry is current, with nothing before it. From 3, the cursor
      // drops to 2 and entry 1 plays; the next forward step returns to entry 2.
      if (_cursor <= 1) return false;
      --_cursor;
      row = static_cast<int>(_permutation[_cursor - 1]);
      // As after a forward step: the row below the marker is the current
      // song.
      _position.store(row + 1);
    } else {
      const int position = _position.load();
      if (position <= 1) return false;
      _position.store(position - 1);
      row = position - 2;
      _permutation.clear();
      _cursor = 0;
    }
  }
  return load_row(row, true);
}

void music_source::reshuffle(int first_row) {
  std::lock_guard<std::mutex> lock(_lock);
  reshuffle_locked(first_row);
}

void music_source::reshuffle_locked(int first_row) {
  const std::size_t n = static_cast<std::size_t>(count());
  _permutation.clear();
  _cursor = 0;
  if (n == 0) return;
  // A marker at the end is clamped to the last row: 5 of 5 songs gives row 4.
  const std::uint32_t first =
      static_cast<std::uint32_t>(std::min<std::int64_t>(std::max(first_row, 0), n - 1));
  _permutation.reserve(n);
  _permutation.push_back(first);
  for (std::uint32_t row = 0; row < n; ++row) {
    if (row != first) _permutation.push_back(row);
  }
  // Fisher-Yates over entries 1 .. n-1; entry 0 stays first.
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // With n = 4, k runs over 1 and 2, and the last round swaps entry 3 with one of entries 1 to
    // 3.
    std::uniform_int_distribution<std::size_t> pick(0, k);
    std::swap(_permutation[1 + k], _permutation[1 + pick(_rng)]);
  }
}

void music_source::on_collection_updated(cached_collection_base* collection, bool) {
  // A null collection counts as an update to this one too.
  if (collection && collection != _collection.get()) return;
  std::lock_guard<std::mutex> lock(_lock);
  if (order != msoRandom) return;
  if (_permutation.size() != static_cast<std::size_t>(count())) reshuffle_locked(_position.load());
}

}  // namespace core2
