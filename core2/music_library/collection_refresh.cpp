#include "music_library/collection_refresh.h"

#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "orm/sqlite3stmt.h"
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
  std::lock_guard<std::mutex> guard(_lock);
  auto it = _registry.find(c);
  if (it == _registry.end() || !_running) return;
  _queue.push_back(c);
  it->second.requests.push_back({index, not_cached});
  _wake.notify_all();
}

void collection_refresh::start() {
  std::lock_guard<std::mutex> guard(_lock);
  if (_running || _stopped) return;
  _running = true;
  _thread = std::thread([this] { run(); });
}

void collection_refresh::stop() {
  std::thread thread;
  {
    std::unique_lock<std::mutex> guard(_lock);
    _stopped = true;
    if (_running) {
      _queue.clear();
      _queue.push_back(nullptr);
      _wake.notify_all();
      _wake.wait(guard, [this] { return !_running; });
    }
    _registry.clear();
    _marked = 0;
    _announce = false;
    thread = std::move(_thread);
  }
  if (thread.joinable()) thread.join();
}

bool collection_refresh::is_running() {
  std::lock_guard<std::mutex> guard(_lock);
  return _running;
}

bool collection_refresh::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(_lock);
  return _wake.wait_for(guard, timeout, [this] {
    return !_running || (_queue.empty() && _marked == 0 && !_announce && !_requerying);
  });
}

boost::signals2::connection collection_refresh::connect(const updated_signal::slot_type& slot) {
  std::lock_guard<std::mutex> guard(_lock);
  return _updated.connect(slot);
}

void collection_refresh::run() {
  std::unique_lock<std::mutex> guard(_lock);
  for (;;) {
    _wake.wait(guard, [this] { return !_queue.empty() || _marked > 0 || _announce; });
    if (!_queue.empty() && _queue.front() == nullptr) break;
    if (!_queue.empty()) {
      serve(guard);
    } else if (_marked > 0) {
      cached_collection_base* c = nullptr;
      for (auto& e : _registry) {
        if (!e.second.requery) continue;
        e.second.requery = false;
        c = e.first;
        break;
      }
      _marked = c == nullptr ? 0 : _marked - 1;
      if (c == nullptr) continue;
      _requerying = true;
      const bool go_on = requery_in_steps(c, guard);
      _requerying = false;
      if (!go_on) break;
    } else {
      _announce = false;
      guard.unlock();
      _updated(nullptr, false);
      guard.lock();
    }
    _wake.notify_all();  // wait_until_idle
  }
  _queue.clear();
  _registry.clear();
  _marked = 0;
  _announce = false;
  _running = false;
  _wake.notify_all();
}

void collection_refresh::serve(std::unique_lock<std::mutex>& guard) {
  cached_collection_base* c = _queue.front();
  _queue.pop_front();
  auto it = _registry.find(c);
  if (it == _registry.end() || it->second.requests.empty()) return;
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
  if (updated) {
    guard.unlock();
    _updated(c, recentred);
    guard.lock();
  }
}

bool collection_refresh::requery_in_steps(cached_collection_base* c,
                                          std::unique_lock<std::mutex>& guard) {
  // Rows read between two looks at the window requests: a few
  // milliseconds of stepping.
  constexpr int kStep = 2000;
  bool with_positions = false;
  std::uint64_t generation = 0;
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> own(c->mutex());
    text = c->begin_requery(&with_positions, &generation);
  }
  if (text.empty()) return true;  // a given id list: done at once
  std::vector<std::uint32_t> ids, positions;
  guard.unlock();
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::sqlite3stmt stmt(db.db(), text);
  int code = stmt.is_prepared() ? SQLITE_ROW : stmt.result_code();
  bool gone = false;
  while (code == SQLITE_ROW) {
    for (int k = 0; k < kStep && (code = stmt.step()) == SQLITE_ROW; ++k) {
      ids.push_back(static_cast<std::uint32_t>(stmt.column_int64(0)));
      if (with_positions) positions.push_back(static_cast<std::uint32_t>(stmt.column_int64(1)));
    }
    guard.lock();
    while (!_queue.empty() && _queue.front() != nullptr) serve(guard);
    gone = !_queue.empty() || _registry.count(c) == 0;
    guard.unlock();
    if (gone) break;
  }
  if (!gone && code != SQLITE_DONE) {
    write_error_log("collection_refresh::run: the id query failed with %d after %zu ids: %s", code,
                    ids.size(), text.c_str());
  }
  stmt.finalize();
  guard.lock();
  if (!_queue.empty() && _queue.front() == nullptr) return false;
  if (gone || _registry.count(c) == 0) return true;
  {
    std::lock_guard<std::recursive_mutex> own(c->mutex());
    c->finish_requery(generation, std::move(ids), std::move(positions));
  }
  _announce = true;
  return true;
}

bool collection_refresh::is_marked_for(cached_collection_base* c, bool only_sync_filtered) {
  if (!only_sync_filtered) return true;
  const int mode = c->mode();
  return c->kind() == kind_songs && (mode == 3 || mode == 4);
}

void collection_refresh::requery_all(bool only_sync_filtered) {
  {
    std::lock_guard<std::mutex> guard(_lock);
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
    std::lock_guard<std::mutex> guard(_lock);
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

void collection_refresh::apply(const collection_changes& changes) {
  announcements list;
  {
    std::lock_guard<std::mutex> guard(_lock);
    for (auto& entry : _registry) {
      cached_collection_base* c = entry.first;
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
    std::lock_guard<std::mutex> guard(_lock);
    for (auto& entry : _registry) {
      if (entry.first->kind() == kind_songs) note(entry.first, entry.first->invalidate(ids), list);
    }
  }
  announce(list);
}

void collection_refresh::announce(const announcements& list) {
  for (const auto& a : list) _updated(a.first, a.second);
}

}  // namespace core2
