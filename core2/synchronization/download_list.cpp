#include "synchronization/download_list.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "synchronization/download_state_tracker.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {

download_list& download_list::instance() {
  static download_list list;
  return list;
}

download_list::download_list() {
  _outcomes = synchronization_manager::instance().connect_get_song_result(
      [this](int code, std::int64_t song_id, bool streamed) {
        get_song_callback(code, song_id, streamed);
      });
}

download_list::~download_list() = default;

void download_list::add_song(const download_item& item) {
  mutex_guard guard(_lock);
  if (!_queued_ids.insert(item.song_id).second) return;
  _queue.push_back(item);
}

namespace {

// Announces the start of `item`'s download and asks the peers for it.
void request(const download_item& item) {
  download_state_tracker::instance().update(item.song_id, true);
  synchronization_manager::instance().request_song(item.song_id, item.server_id, item.content_hash);
}

}  // namespace

void download_list::start_next() {
  download_item front;
  {
    mutex_guard guard(_lock);
    if (!_active || _in_flight >= 1 || _queue.empty()) return;
    ++_in_flight;
    _halted = false;
    front = _queue.front();
  }
  request(front);
}

void download_list::pause(bool pause) {
  bool terminate = false;
  download_item front;
  {
    mutex_guard guard(_lock);
    _pauses += pause ? 1 : -1;
    _active = _pauses == 0;
    if (!_active && _in_flight > 0 && !_queue.empty()) {
      terminate = true;
      front = _queue.front();
    }
  }
  if (terminate) {
    // The transfer's end (20, terminated) moves the song to the back.
    download_state_tracker::instance().update(front.song_id, false);
    synchronization_manager::instance().terminate_session(
        song_resource_id(front.server_id, std::to_string(front.content_hash)));
  }
  start_next();
}

void download_list::get_song_callback(int code, std::int64_t song_id, bool streamed) {
  if (streamed) return;
  bool next = false;
  download_item front;
  bool ended = false;   // the tracker hears that this song's download ended
  bool halted = false;  // the song failed and nothing else is in flight
  {
    mutex_guard guard(_lock);
    if (_in_flight < 1) {
      write_log(
          "download_list::get_song_callback: e = %i, id = %lli called more than once for the "
          "same song. bad fix applied!",
          code, static_cast<long long>(song_id));
    } else {
      --_in_flight;
    }
    bool failed = false;
    if (_queue.empty()) {
      ended = true;
    } else {
      auto it = _queue.begin();
      while (it != _queue.end() && it->song_id != song_id) ++it;
      if (it == _queue.end()) {
        ended = true;
      } else {
        const download_item item = *it;
        _queue.erase(it);
        if (code != 0) {
          _queue.push_back(item);
          failed = true;
        } else {
          _queued_ids.erase(song_id);
          ended = true;
        }
      }
      // A failure halts the queue until a refresh, resume or start_next.
      if (_active && _in_flight == 0 && !_queue.empty() && !failed) {
        _in_flight = 1;
        front = _queue.front();
        next = true;
      }
      halted = failed && _in_flight == 0;
      if (halted) _halted = true;
    }
  }
  if (ended) download_state_tracker::instance().update(song_id, false);
  // Nothing is fetched until the queue starts again: its playlists are no
  // longer marked as downloading.
  if (halted) download_state_tracker::instance().failed(song_id);
  if (next) request(front);
}

void download_list::clear() {
  pause(true);
  {
    mutex_guard guard(_lock);
    _queue.clear();
    _queued_ids.clear();
    _halted = false;
  }
  pause(false);
}

void download_list::refresh() {
  if (!settings_store::instance().get_bool(settings_keys::is_logged_account)) return;
  clear();
  rebuild_download_queue();
}

void download_list::refresh_if_idle() {
  bool idle;
  {
    mutex_guard guard(_lock);
    // A queue halted by a failure is idle too: the devices that came
    // online may serve its songs now.
    idle = _queue.empty() || (_halted && _in_flight == 0);
  }
  if (idle) refresh();
}

bool download_list::has_songs() {
  mutex_guard guard(_lock);
  return !_queue.empty();
}

std::vector<std::int64_t> download_list::song_ids() {
  mutex_guard guard(_lock);
  std::vector<std::int64_t> ids;
  for (const download_item& item : _queue) ids.push_back(item.song_id);
  return ids;
}

int download_list::in_flight() {
  mutex_guard guard(_lock);
  return _in_flight;
}

bool download_list::is_halted() {
  mutex_guard guard(_lock);
  return _halted && _in_flight == 0;
}

bool download_list::is_active() {
  mutex_guard guard(_lock);
  return _active;
}

}  // namespace core2
