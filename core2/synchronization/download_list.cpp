#include "synchronization/download_list.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "synchronization/sync_selection.h"

namespace core2 {

download_list& download_list::instance() {
  static download_list list;
  return list;
}

void download_list::add_song(const download_item& item) {
  std::lock_guard<std::mutex> guard(_lock);
  if (!_queued_ids.insert(item.song_id).second) return;
  _queue.push_back(item);
}

void download_list::pause(bool pause) {
  std::lock_guard<std::mutex> guard(_lock);
  _pauses += pause ? 1 : -1;
  _active = _pauses == 0;
}

void download_list::clear() {
  pause(true);
  {
    std::lock_guard<std::mutex> guard(_lock);
    _queue.clear();
    _queued_ids.clear();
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
    std::lock_guard<std::mutex> guard(_lock);
    idle = _queue.empty();
  }
  if (idle) refresh();
}

bool download_list::has_songs() {
  std::lock_guard<std::mutex> guard(_lock);
  return !_queue.empty();
}

std::vector<std::int64_t> download_list::song_ids() {
  std::lock_guard<std::mutex> guard(_lock);
  std::vector<std::int64_t> ids;
  for (const download_item& item : _queue) ids.push_back(item.song_id);
  return ids;
}

bool download_list::is_active() {
  std::lock_guard<std::mutex> guard(_lock);
  return _active;
}

}  // namespace core2
