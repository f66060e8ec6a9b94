#include "artworks/artwork_manager.h"

namespace core2 {

artwork_manager& artwork_manager::instance() {
  static artwork_manager manager;
  return manager;
}

void artwork_manager::set_now_playing_callback(const std::string& server_id,
                                               const now_playing_callback& done) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _now_playing_id = server_id;
  _now_playing = done;
}

void artwork_manager::fetch_artwork(const song& row, int) {
  if (row.song_server_id.empty()) return;
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _urgent_ids.insert(row.song_server_id);
}

void artwork_manager::stop() {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _now_playing_id.clear();
  _now_playing.clear();
}

std::string artwork_manager::now_playing_target() {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _now_playing_id;
}

bool artwork_manager::is_urgent(const std::string& server_id) {
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _urgent_ids.count(server_id) != 0;
}

}  // namespace core2
