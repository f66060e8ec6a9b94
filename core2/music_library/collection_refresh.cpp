#include "music_library/collection_refresh.h"

#include "utils/log.h"

namespace core2 {

collection_refresh& collection_refresh::instance() {
  // Never destroyed: collections may outlive every other static object.
  static collection_refresh* refresh = new collection_refresh;
  return *refresh;
}

void collection_refresh::add_locked(cached_collection_base* c) {
  if (!_stopped) _registry.emplace(c, std::deque<pending>());
}

void collection_refresh::remove_locked(cached_collection_base* c) { _registry.erase(c); }

void collection_refresh::request(cached_collection_base* c, std::uint32_t index, bool not_cached) {
  std::lock_guard<std::mutex> guard(_lock);
  auto it = _registry.find(c);
  if (it == _registry.end() || !_running) return;
  _queue.push_back(c);
  it->second.push_back({index, not_cached});
  _wake.notify_one();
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
    thread = std::move(_thread);
  }
  if (thread.joinable()) thread.join();
}

bool collection_refresh::is_running() {
  std::lock_guard<std::mutex> guard(_lock);
  return _running;
}

boost::signals2::connection collection_refresh::connect(const updated_signal::slot_type& slot) {
  std::lock_guard<std::mutex> guard(_lock);
  return _updated.connect(slot);
}

void collection_refresh::run() {
  std::unique_lock<std::mutex> guard(_lock);
  for (;;) {
    _wake.wait(guard, [this] { return !_queue.empty(); });
    cached_collection_base* c = _queue.front();
    _queue.pop_front();
    if (c == nullptr) {
      _registry.clear();
      _running = false;
      _wake.notify_all();
      return;
    }
    auto it = _registry.find(c);
    if (it == _registry.end() || it->second.empty()) continue;
    bool updated = false;
    bool recentred = false;
    {
      std::lock_guard<std::recursive_mutex> own(c->mutex());
      const pending p = it->second.front();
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
      it->second.pop_front();
    }
    if (updated) {
      guard.unlock();
      _updated(c, recentred);
      guard.lock();
    }
  }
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

void collection_refresh::requery_all(bool only_sync_filtered) {
  {
    std::lock_guard<std::mutex> guard(_lock);
    for (auto& entry : _registry) {
      cached_collection_base* c = entry.first;
      if (only_sync_filtered) {
        const int mode = c->mode();
        if (c->kind() != kind_songs || (mode != 3 && mode != 4)) continue;
      }
      c->requery();
    }
  }
  announce({{nullptr, false}});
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
