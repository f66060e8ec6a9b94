#include "synchronization/download_state_tracker.h"

#include <utility>
#include <vector>

#include "core/dbo_manager.h"
#include "orm/sqlite3stmt.h"
#include "synchronization/sync_selection.h"

namespace core2 {
namespace {

std::vector<std::int64_t> playlists_of_song(orm::dbo& db, std::int64_t song_id) {
  std::vector<std::int64_t> out;
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT pls_playlist_id FROM playlist_songs WHERE pls_song_id = ?1");
  stmt.bind_int64(1, song_id);
  while (stmt.step() == SQLITE_ROW) out.push_back(stmt.column_int64(0));
  return out;
}

int remote_song_count(orm::dbo& db, std::int64_t playlist_id) {
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT playlist_remote_song_count FROM playlists WHERE playlist_id = ?1");
  stmt.bind_int64(1, playlist_id);
  return stmt.step() == SQLITE_ROW ? static_cast<int>(stmt.column_int64(0)) : 0;
}

}  // namespace

download_state_tracker& download_state_tracker::instance() {
  static download_state_tracker tracker;
  return tracker;
}

void download_state_tracker::update(std::int64_t song_id, bool fetching) {
  // A song seen for the first time: what it counts for is read from the
  // library before the lock is taken, never under it. Another thread may
  // track the song meanwhile; then what was read here is not used.
  bool tracked;
  {
    mutex_guard hold(_lock);
    tracked = _songs.count(song_id) != 0;
  }
  if (!tracked && !fetching) return;
  if (tracked && fetching) return;
  std::vector<std::pair<std::int64_t, int>> selected;  // playlist, its remote songs
  if (!tracked) {
    orm::dbo& db = dbo_manager::instance().dbo();
    for (std::int64_t playlist : playlists_of_song(db, song_id)) {
      if (!is_selected_for_sync(playlist, sync_item_playlist)) continue;
      selected.emplace_back(playlist, remote_song_count(db, playlist));
    }
  }

  objects_list_t report;
  {
    mutex_guard hold(_lock);
    auto song = _songs.find(song_id);
    if (song == _songs.end()) {
      // Ended meanwhile on another thread, or never seen: nothing to end;
      // a start seen by this call alone is counted from what was read.
      if (!fetching || tracked) return;
      objects_list_t counted;
      for (const auto& playlist : selected) {
        counted.emplace_back(object_playlist, playlist.first);
        if (_playlists.count(playlist.first) == 0) {
          _playlists[playlist.first] = playlist.second;
          report.emplace_back(object_playlist, playlist.first);
        }
      }
      song = _songs.emplace(song_id, counted).first;
    } else if (fetching) {
      return;
    }
    for (const auto& object : song->second) {
      if (object.first != object_playlist) continue;
      auto playlist = _playlists.find(object.second);
      // Reported and forgotten already (its last song ended, or one failed).
      if (playlist == _playlists.end()) continue;
      if (!fetching) --playlist->second;
      if (playlist->second <= 0) {
        report.push_back(object);
        _playlists.erase(playlist);
      }
    }
    if (!fetching) _songs.erase(song);
  }
  if (!report.empty()) _download_state_changed(report, fetching ? 1 : 0);
}

void download_state_tracker::failed(std::int64_t song_id) {
  objects_list_t report;
  {
    mutex_guard hold(_lock);
    auto song = _songs.find(song_id);
    if (song == _songs.end()) return;
    for (const auto& object : song->second)
      if (object.first == object_playlist && _playlists.erase(object.second) != 0)
        report.push_back(object);
    _songs.erase(song);
  }
  if (!report.empty()) _download_state_changed(report, 0);
}

bool download_state_tracker::is_song_downloading(std::int64_t song_id) {
  mutex_guard hold(_lock);
  return _songs.count(song_id) != 0;
}

bool download_state_tracker::is_playlist_downloading(std::int64_t playlist_id) {
  mutex_guard hold(_lock);
  return _playlists.count(playlist_id) != 0;
}

boost::signals2::connection download_state_tracker::connect_download_state_changed(
    const state_signal::slot_type& s) {
  return _download_state_changed.connect(s);
}

}  // namespace core2
