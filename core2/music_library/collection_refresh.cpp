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

void collection_refresh::remove_locked(cached_collection_base* c) {
  auto it = _registry.find(c);
  if (it == _registry.end()) return;
  if (it->second.requery) --_marked;
  _registry.erase(it);
}

void collection_refresh::request(cached_collection_base* c, std::uint32_t index, bool not_cached) {
  mutex_guard guard(_lock);
  auto it = _registry.find(c);
  if (it == _registry.end() || !_running) return;
  _queue.push_back(c);
  it->second.requests.push_back({index, not_cached});
  _wake.notify_all();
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
    bool recentred = false;
    cached_collection_base* updated = serve(&recentred);
    if (updated != nullptr) {
      guard.unlock();
      _updated(updated, recentred);
      guard.lock();
    }
    --_working;
    _wake.notify_all();  // wait_until_idle
  }
  _queue.clear();
  _running = false;
  _wake.notify_all();
}

cached_collection_base* collection_refresh::serve(bool* recentred_out) {
  cached_collection_base* c = _queue.front();
  _queue.pop_front();
  auto it = _registry.find(c);
  if (it == _registry.end() || it->second.requests.empty()) return nullptr;
  if (c == _finishing) {
    // Its window is being reloaded by a re-query: served after it, so that
    // this thread goes on with the other collections meanwhile.
    _deferred.push_back(c);
    return nullptr;
  }
  bool updated = false;
  bool recentred = false;
  {
    std::lock_guard<std::recursive_mutex> own(c->mutex());
    const pending p = it->second.requests.front();
    if (c->needs_reload(p.index)) {
      recentred = p.not_cached;
      bool loaded = false;
      for (int attempt = 0; attempt < max_load_attempts && !loaded; ++attempt) {
        loaded = c->load(p.index);
        if (!loaded) recentred = true;
      }
      if (!loaded) {
        // A database that keeps failing: show nothing rather than spin.
        c->clear();
        recentred = false;
        write_error_log(
            "collection_refresh::run: no window of %u rows around row %u after %d "
            "attempts; the window stays empty",
            c->page_size(), p.index, max_load_attempts);
        updated = true;
      } else {
        updated = recentred;
      }
    }
    it->second.requests.pop_front();
  }
  *recentred_out = recentred;
  return updated ? c : nullptr;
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
      std::string text;
      {
        std::lock_guard<std::recursive_mutex> own(c->mutex());
        text = c->begin_requery(&with_positions, &generation);
      }
      // An empty text: a given id list, re-queried at once.
      if (!text.empty()) {
        guard.unlock();
        std::vector<std::uint32_t> ids, positions;
        read_ids(text, with_positions, ids, positions);
        guard.lock();
        if (!_stopped && _registry.count(c) != 0) {
          // Installing the list reloads the window, which may be slow (a
          // genre's window aggregates the artwork of all its songs): it runs
          // under the collection's own lock only, so that the window requests
          // of the other collections go on. A destructor of `c` waits for it.
          std::unique_lock<std::recursive_mutex> own(c->mutex());
          _finishing = c;
          guard.unlock();
          c->finish_requery(generation, std::move(ids), std::move(positions));
          own.unlock();
          guard.lock();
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

void collection_refresh::read_ids(const std::string& text, bool with_positions,
                                  std::vector<std::uint32_t>& ids,
                                  std::vector<std::uint32_t>& positions) {
  // The ids are read without any lock, a slice at a time, so that a stop
  // does not wait for a whole list.
  constexpr int kSlice = 5000;
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  int code;
  bool stopped = false;
  {
    orm::sqlite3stmt stmt(db.db(), text);
    code = SQLITE_ROW;  // a failed prepare fails the first step
    while (code == SQLITE_ROW && !stopped) {
      for (int k = 0; k < kSlice && (code = stmt.step()) == SQLITE_ROW; ++k) {
        ids.push_back(static_cast<std::uint32_t>(stmt.column_int64(0)));
        if (with_positions) positions.push_back(static_cast<std::uint32_t>(stmt.column_int64(1)));
      }
      mutex_guard guard(_lock);
      stopped = _stopped;
    }
  }
  if (!stopped && code != SQLITE_DONE) {
    write_error_log("collection_refresh::read_ids: the id query failed with %d after %zu ids: %s",
                    code, ids.size(), text.c_str());
  }
}

bool collection_refresh::is_marked_for(cached_collection_base* c, bool only_sync_filtered) {
  if (!only_sync_filtered) return true;
  const int mode = c->mode();
  return c->kind() == kind_songs &&
         (mode == mode_local_and_visible || mode == mode_hidden_sync_points);
}

void collection_refresh::requery_all(bool only_sync_filtered) {
  {
    mutex_guard guard(_lock);
    if (_running) {
      for (auto& e : _registry) {
        if (e.second.requery || !is_marked_for(e.first, only_sync_filtered)) continue;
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
  {
    mutex_guard guard(_lock);
    for (auto& e : _registry)
      if (is_marked_for(e.first, only_sync_filtered)) e.first->requery();
  }
  announce({{nullptr, false}});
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
  announcements list;
  {
    mutex_guard guard(_lock);
    for (auto& entry : _registry) {
      cached_collection_base* c = entry.first;
      if (requery_later_if_finishing(entry)) continue;
      const int filter = c->filter_kind();
      if (filter > 0 && filter < 6 && changes[filter].count(c->filter_id()) != 0) {
        c->requery();
        list.emplace_back(nullptr, false);
        continue;
      }
      note(c, c->invalidate(changes[c->kind()]), list);
    }
  }
  announce(list);
}

void collection_refresh::invalidate_songs(const std::set<std::int64_t>& ids) {
  announcements list;
  {
    mutex_guard guard(_lock);
    for (auto& entry : _registry) {
      if (entry.first->kind() != kind_songs || requery_later_if_finishing(entry)) continue;
      note(entry.first, entry.first->invalidate(ids), list);
    }
  }
  announce(list);
}

void collection_refresh::announce(const announcements& list) {
  for (const auto& a : list) _updated(a.first, a.second);
}

}  // namespace core2
