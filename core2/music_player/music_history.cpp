/*
 * Chooses the player's current song from the play queue or a music source and publishes it under
 * the history lock. A step walks its source with the lock released, then copies the source's song
 * into _current, counts the move and sets the pending seek target to 0 before any signal fires.
 * This works because steps and source replacements share one thread, so a source pointer fetched
 * under the lock stays valid during the walk. Synchronisation callbacks only refresh the data of
 * the song that is already current.
 */
#include "music_player/music_history.h"

#include "core/database_id.h"
#include "music_library/collections_manager.h"
#include "music_player/play_queue.h"
#include "music_player/player_position.h"
#include "synchronization/synchronization_manager.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

std::mutex factory_mutex;
// One factory shared by all histories, built on first use so that it does not depend on the order
// of static initialisation. Callers hold factory_mutex while they use the reference.
music_history::smart_source_factory& smart_factory() {
  static music_history::smart_source_factory factory;
  return factory;
}

std::unique_ptr<music_source_interface> make_smart_source(std::int64_t seed, bool start) {
  // The factory is copied under the mutex and called after its release, so a slow factory, or one
  // that installs another, does not hold up or deadlock set_smart_source_factory.
  music_history::smart_source_factory factory;
  {
    std::lock_guard<std::mutex> lock(factory_mutex);
    factory = smart_factory();
  }
  // Calling an empty std::function would throw. The null result leaves _smart empty, and
  // active_locked() then falls back to the regular source.
  if (!factory) return nullptr;
  return factory(seed, start);
}

}  // namespace

void music_history::set_smart_source_factory(const smart_source_factory& factory) {
  std::lock_guard<std::mutex> lock(factory_mutex);
  smart_factory() = factory;
}

// Both callbacks capture this, so the connections are kept as members and cut in the destructor.
music_history::music_history(std::uint32_t seed) : _rng(seed) {
  synchronization_manager& sync = synchronization_manager::instance();
  _song_fetched = sync.connect_get_song_result(
      [this](int code, std::int64_t song_id, bool) { on_song_fetched(code, song_id); });
  _songs_changed = sync.connect_songs_changed(
      [this](const std::set<std::int64_t>& ids) { on_songs_changed(ids); });
}

music_history::~music_history() {
  _song_fetched.disconnect();
  _songs_changed.disconnect();
}

// A smart source hides the regular one without removing it, which is why shuffle modes 0 and 1 can
// return to the regular source by dropping _smart. The pointer is borrowed: it lasts until the
// source is replaced.
music_source_interface* music_history::active_locked() {
  if (_smart) return _smart.get();
  return _regular.get();
}

void music_history::set_source(int shuffle_mode, int kind,
                               std::shared_ptr<song_collection> collection, int start_row) {
  std::unique_ptr<music_source_interface> smart;
  if (shuffle_mode == 2 || shuffle_mode == 3) {
    // Must be read before collection is moved into the regular source below. A start_row of -1 or
    // a missing collection gives seed 0.
    const std::int64_t seed =
        collection && start_row >= 0 ? collection->id_at(static_cast<std::uint32_t>(start_row)) : 0;
    smart = make_smart_source(seed, false);
  }
  std::unique_ptr<music_source> regular(new music_source(
      kind, shuffle_mode == 1 ? msoRandom : msoOrdered, std::move(collection), start_row, _rng()));
  // The old sources move out under the lock and are destroyed after it, so their destructors do
  // not run while other threads wait for _lock.
  std::unique_ptr<music_source> old_regular;
  std::unique_ptr<music_source_interface> old_smart;
  {
    mutex_guard lock(_lock);
    old_smart = std::move(_smart);
    old_regular = std::move(_regular);
    _smart = std::move(smart);
    _regular = std::move(regular);
  }
  old_smart.reset();
  old_regular.reset();
  // The play queue is not allowed here, so the step lands in the new source and not on a queued
  // song.
  next("jump", false);
  std::string source, order;
  listen_names(source, order);  // remembered for listens after it ends
}

void music_history::set_shuffle_mode(int mode) {
  HV_ASSERT(mode >= 0 && mode <= 3);
  // Declared outside the switch so that it outlives the guard in each case: the replaced smart
  // source is destroyed with the lock released.
  std::unique_ptr<music_source_interface> old_smart;
  switch (mode) {
    case 0: {
      mutex_guard lock(_lock);
      if (_regular) _regular->set_order(msoOrdered);
      old_smart = std::move(_smart);
      break;
    }
    case 1: {
      mutex_guard lock(_lock);
      if (_regular) {
        const int n = _regular->count();
        // The distribution needs a range that is not empty: 5 songs give rows 0 to 4, but 0 songs
        // would ask for 0 to -1. An empty source still switches to random order.
        if (n != 0) {
          std::uniform_int_distribution<int> pick(0, n - 1);
          _regular->reshuffle(pick(_rng));
        }
        _regular->set_order(msoRandom);
      }
      old_smart = std::move(_smart);
      break;
    }
    default: {
      const std::int64_t seed = current().id;
      // Without a current song there is nothing to seed with, and the sources stay as they were.
      if (seed == 0) return;
      // Only mode 3 passes start as true. A null result still replaces the old smart source, so
      // the regular source plays.
      std::unique_ptr<music_source_interface> smart = make_smart_source(seed, mode == 3);
      mutex_guard lock(_lock);
      old_smart = std::move(_smart);
      _smart = std::move(smart);
      break;
    }
  }
}

bool music_history::next(const std::string& reason, bool play_queue_allowed, bool quiet) {
  // Only the player command thread steps and replaces sources, so the
  // sources are walked without the history lock (they read the database);
  // the lock covers publishing the result.
  song_metadata song;
  bool from_queue = false;
  // A song from the queue leaves the active source where it stands, so the source carries on from
  // the same place once the queue is empty.
  if (play_queue_allowed) from_queue = play_queue::instance().take_first(song);
  bool moved = from_queue;
  if (!moved) {
    music_source_interface* source;
    {
      mutex_guard lock(_lock);
      source = active_locked();
    }
    if (source && source->next(reason)) {
      song = source->current_song;
      moved = true;
    }
  }
  {
    mutex_guard lock(_lock);
    // Written even when nothing moved, so that the source and order names no longer speak of the
    // play queue after a failed step.
    _from_queue = from_queue;
    if (moved) {
      _current = song;
      ++_moves;
      // music_player::position() reports any pending target other than -1, so the new song reads
      // as position 0 at once instead of showing the old song's time.
      pending_seek_target.store(0);
    }
  }
  if (quiet) return moved;
  if (moved) {
    _track_changed(tctForward);
  } else {
    _no_next();
  }
  return moved;
}

void music_history::announce(track_change_type type) { _track_changed(type); }

// Does not consult the play queue: going back starts from where the source stood before any queued
// songs. A failed step fires no signal, unlike next(), but has already cleared _from_queue.
bool music_history::previous(const std::string& reason, bool quiet) {
  music_source_interface* source;
  {
    mutex_guard lock(_lock);
    _from_queue = false;
    source = active_locked();
  }
  if (!source || !source->previous(reason)) return false;
  {
    mutex_guard lock(_lock);
    _current = source->current_song;
    ++_moves;
    pending_seek_target.store(0);
  }
  if (!quiet) _track_changed(tctBack);
  return true;
}

void music_history::reset_position(int position) {
  mutex_guard lock(_lock);
  // Both sources are set, so the hidden regular source is in step when smart shuffle ends.
  if (_regular) _regular->set_position(position);
  if (_smart) _smart->set_position(position);
}

void music_history::discard_regular_source() {
  // Declared before the guard, and so destroyed after it: the source dies with the lock released.
  // _current is not touched.
  std::unique_ptr<music_source> old;
  mutex_guard lock(_lock);
  old = std::move(_regular);
}

song_metadata music_history::current() {
  mutex_guard lock(_lock);
  return _current;
}

bool music_history::set_current_artwork(std::int64_t song_id, const std::string& path) {
  mutex_guard lock(_lock);
  // The check and the write share one lock, so no step can change the song between them. Id 0 is
  // refused even if _current.id is 0 as well.
  if (song_id == 0 || _current.id != song_id) return false;
  _current.artwork_filename = path;
  return true;
}

bool music_history::has_regular_source() {
  mutex_guard lock(_lock);
  return _regular != nullptr;
}

bool music_history::current_from_queue() {
  mutex_guard lock(_lock);
  return _from_queue;
}

std::string music_history::source_name() {
  mutex_guard lock(_lock);
  if (_from_queue) return "playlist";
  music_source_interface* source = active_locked();
  return source ? music_source_kind_name(source->kind) : "";
}

std::string music_history::order_name() {
  mutex_guard lock(_lock);
  if (_from_queue) return "ordered";
  if (_smart) return music_source_order_name(_smart->order);
  return _regular ? music_source_order_name(_regular->current_order()) : "";
}

void music_history::listen_names(std::string& source, std::string& order) {
  // Both calls take _lock themselves, so they come before the guard. A queued song yields
  // "playlist" and "ordered", and that pair is remembered like any other. Once the regular source
  // is discarded with no smart source or queued song, both names are empty and the remembered pair
  // is returned.
  source = source_name();
  order = order_name();
  mutex_guard lock(_lock);
  if (source.empty() && order.empty()) {
    source = _last_source_name;
    order = _last_order_name;
  } else {
    _last_source_name = source;
    _last_order_name = order;
  }
}

int music_history::source_size() {
  mutex_guard lock(_lock);
  music_source_interface* source = active_locked();
  return source ? source->count() : 0;
}

int music_history::current_position() {
  mutex_guard lock(_lock);
  if (_smart || !_regular) return 0;
  return _regular->position();
}

boost::signals2::connection music_history::connect_track_changed(
    const track_changed_signal::slot_type& slot) {
  return _track_changed.connect(slot);
}

boost::signals2::connection music_history::connect_no_next(const no_next_signal::slot_type& slot) {
  return _no_next.connect(slot);
}

// Replaces the data of the same song, so _moves is not counted up and no signal fires. The first
// check spares a database read for other songs.
void music_history::refresh_current(std::int64_t song_id) {
  {
    mutex_guard lock(_lock);
    if (song_id == 0 || _current.id != song_id) return;
  }
  // Read without the lock; kept only if the song is still current.
  song_metadata fresh;
  if (!collections_manager::instance().get_song(song_id, fresh, didDefault)) return;
  mutex_guard lock(_lock);
  if (_current.id == song_id) _current = fresh;
}

void music_history::on_song_fetched(int code, std::int64_t song_id) {
  if (code == 0) refresh_current(song_id);
}

void music_history::on_songs_changed(const std::set<std::int64_t>& song_ids) {
  // Copied out so that the lock is free again when refresh_current() takes it. An id of 0 is
  // turned away there.
  std::int64_t current_id;
  {
    mutex_guard lock(_lock);
    current_id = _current.id;
  }
  if (song_ids.count(current_id)) refresh_current(current_id);
}

}  // namespace core2
