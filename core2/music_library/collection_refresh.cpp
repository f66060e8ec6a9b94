#include "music_library/collection_refresh.h"

#include <algorithm>

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "music_library/collection_queries.h"
#include "orm/sqlite3stmt.h"
#include "utils/background_thread.h"
#include "utils/log.h"

namespace core2 {

collection_refresh& collection_refresh::instance() {
  // Never destroyed: collections may outlive every other static object.
  static collection_refresh* refresh = new collection_refresh;
  return *refresh;
}

void collection_refresh::add_locked(cached_collection_base* c) {
  if (!_stopped) _registry.emplace(c, entry());
}

void collection_refresh::remove(cached_collection_base* c) {
  mutex_guard guard(_lock);
  ++_removals_waiting;
  _wake.wait(guard.native(), [this, c]() REQUIRES(_lock) { return _pins.count(c) == 0; });
  --_removals_waiting;
  remove_locked(c);
}

void collection_refresh::unpin_locked(cached_collection_base* c) {
  auto it = _pins.find(c);
  if (it != _pins.end() && --it->second == 0) {
    _pins.erase(it);
    _wake.notify_all();  // remove
  }
}

void collection_refresh::remove_locked(cached_collection_base* c) {
  auto it = _registry.find(c);
  if (it == _registry.end()) return;
  if (it->second.requery) --_marked;
  _registry.erase(it);
  // A collection made later at the same address must not inherit its turn.
  _queue.erase(std::remove(_queue.begin(), _queue.end(), c), _queue.end());
  _deferred.erase(std::remove(_deferred.begin(), _deferred.end(), c), _deferred.end());
}

void collection_refresh::request(cached_collection_base* c, std::uint32_t index, bool not_cached) {
  mutex_guard guard(_lock);
  auto it = _registry.find(c);
  if (it == _registry.end() || !_running) return;
  entry& e = it->second;
  if (e.waiting) {
    // Its turn is queued already: serve the row asked for now, and say
    // afterwards that the window moved if any request found its row
    // missing.
    e.request.index = index;
    e.request.not_cached = e.request.not_cached || not_cached;
    return;
  }
  e.waiting = true;
  e.request = {index, not_cached};
  _queue.push_back(c);
  _wake.notify_all();
}

std::size_t collection_refresh::queued_requests() {
  mutex_guard guard(_lock);
  return _queue.size();
}

std::size_t collection_refresh::removals_waiting() {
  mutex_guard guard(_lock);
  return _removals_waiting;
}

void collection_refresh::start() {
  mutex_guard guard(_lock);
  if (_running || _stopped) return;
  _running = true;
  _requery_running = true;
  _thread = std::thread([this] { run(); });
  _requery_thread = std::thread([this] { run_requeries(); });
}

void collection_refresh::stop() {
  std::thread thread, requery_thread;
  {
    mutex_guard guard(_lock);
    _stopped = true;
    if (_running) {
      _queue.clear();
      _queue.push_back(nullptr);
    }
    _wake.notify_all();
    _wake.wait(guard.native(), [this]() REQUIRES(_lock) { return !_running && !_requery_running; });
    _registry.clear();
    _deferred.clear();
    _marked = 0;
    _announce = false;
    thread = std::move(_thread);
    requery_thread = std::move(_requery_thread);
  }
  if (thread.joinable()) thread.join();
  if (requery_thread.joinable()) requery_thread.join();
}

bool collection_refresh::is_running() {
  mutex_guard guard(_lock);
  return _running;
}

bool collection_refresh::wait_until_idle(std::chrono::milliseconds timeout) {
  mutex_guard guard(_lock);
  return _wake.wait_for(guard.native(), timeout, [this]() REQUIRES(_lock) {
    return !_running || (_queue.empty() && _marked == 0 && !_announce && _working == 0);
  });
}

boost::signals2::connection collection_refresh::connect(const updated_signal::slot_type& slot) {
  mutex_guard guard(_lock);
  return _updated.connect(slot);
}

void collection_refresh::run() {
  mutex_guard guard(_lock);
  for (;;) {
    _wake.wait(guard.native(), [this]() REQUIRES(_lock) { return !_queue.empty(); });
    if (_queue.front() == nullptr) break;
    ++_working;
    pending p{0, false};
    cached_collection_base* c = take_request(&p);
    if (c != nullptr) {
      bool updated = false;
      bool recentred = false;
      // The window loads without the collections lock, so that requests,
      // change sets and new lists of the other collections go on
      // meanwhile, and without its own lock across the SQL, so that its
      // view's get() answers meanwhile. The pin keeps it alive.
      pin_locked(c);
      guard.unlock();
      {
        mutex_guard own(c->mutex());
        updated = serve(*c, p, &recentred);
      }
      guard.lock();
      unpin_locked(c);
      // Destroyed since: nobody is left to tell.
      if (updated && _registry.count(c) != 0) {
        guard.unlock();
        _updated(c, recentred);
        guard.lock();
      }
    }
    --_working;
    _wake.notify_all();  // wait_until_idle
  }
  _queue.clear();
  _running = false;
  _wake.notify_all();
}

cached_collection_base* collection_refresh::take_request(pending* p) {
  cached_collection_base* c = _queue.front();
  _queue.pop_front();
  auto it = _registry.find(c);
  if (it == _registry.end() || !it->second.waiting) return nullptr;
  if (c == _finishing) {
    // Its window is being reloaded by a re-query: served after it, so that
    // this thread goes on with the other collections meanwhile.
    _deferred.push_back(c);
    return nullptr;
  }
  *p = it->second.request;
  // A request made from now on queues the collection again.
  it->second.waiting = false;
  return c;
}

bool collection_refresh::serve(cached_collection_base& c, const pending& p, bool* recentred) {
  using outcome = cached_collection_base::load_outcome;
  *recentred = false;
  if (!c.needs_reload_locked(p.index)) return false;
  *recentred = p.not_cached;
  outcome last = outcome::failed;
  for (int attempt = 0; attempt < max_load_attempts; ++attempt) {
    last = c.load_locked(p.index);
    if (last == outcome::loaded) return *recentred;
    if (last == outcome::failed) {
      *recentred = true;
      continue;
    }
    // Dropped: the list or its window changed while the rows were read.
    // The newer window may already serve the row.
    if (!c.needs_reload_locked(p.index)) return *recentred;
  }
  if (last == outcome::superseded) {
    // Changing faster than a window loads: the view asks again when told.
    *recentred = true;
    return true;
  }
  // A database that keeps failing: show nothing rather than spin.
  c.clear_locked();
  *recentred = false;
  write_error_log(
      "collection_refresh::run: no window of %u rows around row %u after %d "
      "attempts; the window stays empty",
      c._cache_prefered_size, p.index, max_load_attempts);
  return true;
}

void collection_refresh::run_requeries() {
  run_as_background_thread();
  mutex_guard guard(_lock);
  for (;;) {
    _wake.wait(guard.native(),
               [this]() REQUIRES(_lock) { return _stopped || _marked > 0 || _announce; });
    if (_stopped) break;
    if (_marked > 0) {
      const auto now = std::chrono::steady_clock::now();
      cached_collection_base* c = nullptr;
      bool waiting = false;
      auto earliest = std::chrono::steady_clock::time_point::max();
      for (auto& e : _registry) {
        if (!e.second.requery) continue;
        const auto due = e.second.requeried_at + min_requery_gap;
        if (due > now) {
          // Re-queried a moment ago: its turn comes when the gap has passed.
          waiting = true;
          earliest = std::min(earliest, due);
          continue;
        }
        e.second.requery = false;
        e.second.requeried_at = now;
        c = e.first;
        break;
      }
      if (c == nullptr && waiting) {
        _wake.wait_until(guard.native(), earliest);
        continue;
      }
      _marked = c == nullptr ? 0 : _marked - 1;
      if (c == nullptr) continue;
      ++_working;
      bool with_positions = false;
      std::uint64_t generation = 0;
      orm::bound_sql query("");
      {
        mutex_guard own(c->mutex());
        query = c->begin_requery_locked(&with_positions, &generation);
      }
      // An empty text: a given id list, re-queried at once.
      if (!query.text.empty()) {
        guard.unlock();
        std::vector<std::uint32_t> ids, positions;
        read_ids(query, with_positions, ids, positions);
        guard.lock();
        if (!_stopped && _registry.count(c) != 0) {
          // Installing the list reloads the window, which may be slow (a
          // genre's window aggregates the artwork of all its songs): it runs
          // without the collections lock, so that the window requests of the
          // other collections go on, and without its own lock across the
          // SQL. A destructor of `c` waits for the pin.
          _finishing = c;
          pin_locked(c);
          guard.unlock();
          {
            mutex_guard own(c->mutex());
            c->finish_requery_locked(generation, std::move(ids), std::move(positions));
          }
          guard.lock();
          unpin_locked(c);
          _finishing = nullptr;
          for (cached_collection_base* waiting : _deferred) _queue.push_back(waiting);
          _deferred.clear();
          _announce = true;
        }
      }
      --_working;
    } else {
      _announce = false;
      ++_working;
      guard.unlock();
      _updated(nullptr, false);
      guard.lock();
      --_working;
    }
    _wake.notify_all();  // wait_until_idle
  }
  _requery_running = false;
  _wake.notify_all();
}

void collection_refresh::read_ids(const orm::bound_sql& query, bool with_positions,
                                  std::vector<std::uint32_t>& ids,
                                  std::vector<std::uint32_t>& positions) {
  // The ids are read without any lock, a slice at a time, so that a stop
  // does not wait for a whole list.
  bool stopped = false;
  const orm::status read = read_id_list(dbo_manager::instance().dbo(didDefault), query,
                                        with_positions, ids, positions, [this, &stopped] {
                                          mutex_guard guard(_lock);
                                          stopped = _stopped;
                                          return !stopped;
                                        });
  if (!stopped && !read.ok()) {
    write_error_log("collection_refresh::read_ids: the id query failed with %d after %zu ids: %s",
                    read.code(), ids.size(), query.text.c_str());
  }
}

bool collection_refresh::is_marked_for(int kind, int mode, bool only_sync_filtered) {
  if (!only_sync_filtered) return true;
  return kind == kind_songs && (mode == mode_local_and_visible || mode == mode_hidden_sync_points);
}

void collection_refresh::requery_all(bool only_sync_filtered) {
  {
    mutex_guard guard(_lock);
    if (_running) {
      for (auto& e : _registry) {
        if (e.second.requery ||
            !is_marked_for(e.first->kind(), e.first->mode(), only_sync_filtered))
          continue;
        e.second.requery = true;
        ++_marked;
      }
      _announce = true;
      _wake.notify_all();
      return;
    }
  }
  requery_now(only_sync_filtered);
}

void collection_refresh::requery_now(bool only_sync_filtered) {
  struct requery_marked {
    bool only_sync_filtered;
    void run(cached_collection_base& c) REQUIRES(c._lock) {
      if (is_marked_for(c.kind(), c._mode, only_sync_filtered)) c.requery_locked();
    }
  };
  requery_marked work{only_sync_filtered};
  for_each_registered(work);
  announce({{nullptr, false}});
}

template <typename Work>
void collection_refresh::for_each_registered(Work& work) {
  mutex_guard guard(_lock);
  std::vector<cached_collection_base*> all;
  all.reserve(_registry.size());
  for (const auto& e : _registry) all.push_back(e.first);
  for (cached_collection_base* c : all) {
    auto it = _registry.find(c);
    // Destroyed meanwhile, or being re-queried anyway.
    if (it == _registry.end() || requery_later_if_finishing(*it)) continue;
    // The pin keeps it alive while the work runs without the collections
    // lock (and a window load in it without its own lock).
    pin_locked(c);
    guard.unlock();
    {
      mutex_guard own(c->mutex());
      work.run(*c);
    }
    guard.lock();
    unpin_locked(c);
  }
}

void collection_refresh::note(cached_collection_base* c,
                              cached_collection_base::change_effect effect, announcements& list) {
  if (effect == cached_collection_base::change_effect::requeried) list.emplace_back(c, false);
  if (effect == cached_collection_base::change_effect::reloaded) list.emplace_back(c, true);
}

bool collection_refresh::requery_later_if_finishing(
    std::pair<cached_collection_base* const, entry>& e) {
  if (e.first != _finishing) return false;
  // Waiting for its window would hold up every other collection: the
  // re-query that follows covers the change.
  if (!e.second.requery) {
    e.second.requery = true;
    ++_marked;
    _announce = true;
    _wake.notify_all();
  }
  return true;
}

void collection_refresh::apply(const collection_changes& changes) {
  struct apply_changes {
    const collection_changes& changes;
    announcements list;
    void run(cached_collection_base& c) REQUIRES(c._lock) {
      const int filter = c._filter_kind;
      if (filter > 0 && filter < 6 && changes[filter].count(c._filter_id) != 0) {
        c.requery_locked();
        list.emplace_back(nullptr, false);
        return;
      }
      note(&c, c.invalidate_locked(changes[c.kind()]), list);
    }
  };
  apply_changes work{changes, {}};
  for_each_registered(work);
  announce(work.list);
}

void collection_refresh::invalidate_songs(const std::set<std::int64_t>& ids) {
  struct invalidate {
    const std::set<std::int64_t>& ids;
    announcements list;
    void run(cached_collection_base& c) REQUIRES(c._lock) {
      if (c.kind() == kind_songs) note(&c, c.invalidate_locked(ids), list);
    }
  };
  invalidate work{ids, {}};
  for_each_registered(work);
  announce(work.list);
}

void collection_refresh::announce(const announcements& list) {
  for (const auto& a : list) _updated(a.first, a.second);
}

}  // namespace core2
