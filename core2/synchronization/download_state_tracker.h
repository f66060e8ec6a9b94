// core2::download_state_tracker: which selected playlists have songs being
// fetched from other devices right now. The download list reports each song
// whose download starts or ends; the tracker counts, per selected playlist,
// the remote songs not fetched yet and reports a playlist once when its
// first song starts (state 1) and once when none is left (state 0). A
// failed download halts the download list: its playlists are reported
// with 0 then and counted afresh when a song of theirs starts again, so a
// playlist never stays marked while nothing is fetched. The sync view
// marks those playlists.
//
// Threads: every member may be called from any thread. The SQL runs on the
// calling thread's library connection before the tracker's lock is taken;
// the signal is emitted after the lock is released, on the reporting
// thread.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_DOWNLOAD_STATE_TRACKER_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_DOWNLOAD_STATE_TRACKER_H_

#include <cstdint>
#include <map>

#include <boost/signals2/signal.hpp>

#include "music_library/metadata.h"
#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

class download_state_tracker {
 public:
  // (objects, state): state 1, these playlists now have songs being
  // fetched; 0, they have none left. Each object is (1, playlist id).
  using state_signal = boost::signals2::signal<void(const objects_list_t&, int)>;

  static download_state_tracker& instance();

  download_state_tracker() = default;
  download_state_tracker(const download_state_tracker&) = delete;
  download_state_tracker& operator=(const download_state_tracker&) = delete;

  // The download of `song_id` started (true) or ended (false). A song
  // reported as fetching while it is tracked changes nothing.
  void update(std::int64_t song_id, bool fetching);
  // The download of `song_id` failed and the list halted: the song and
  // the playlists it counts for leave the tracker (those are reported 0).
  void failed(std::int64_t song_id);

  bool is_song_downloading(std::int64_t song_id);
  bool is_playlist_downloading(std::int64_t playlist_id);

  boost::signals2::connection connect_download_state_changed(const state_signal::slot_type& s);

 private:
  mutex _lock;
  // A song being fetched and the selected playlists it counts for.
  std::map<std::int64_t, objects_list_t> _songs GUARDED_BY(_lock);
  // A playlist and its remote songs still counted as not fetched.
  std::map<std::int64_t, int> _playlists GUARDED_BY(_lock);
  state_signal _download_state_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_DOWNLOAD_STATE_TRACKER_H_
