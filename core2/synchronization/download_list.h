// core2::download_list: the queue of remote songs (songs that only another
// device holds) that this device fetches because the user selected them for
// sync. It is rebuilt from the sync selection whenever the selection or the
// library changes, and paused while a stream plays, a database sync runs or
// a diff database is being built.
//
// One song is asked for at a time (synchronization_manager::request_song);
// its outcome (get_song_finished) drops a fetched song and starts the next,
// or moves a failed one to the back and halts the queue until the next
// refresh, resume or start_next; a halted queue is refreshed when a peers
// reply lists an online device. A pause terminates the transfer of the
// song in flight. The download-state tracker hears of every song whose
// download starts or ends.
//
// Threads: every member may be called from any thread; one lock guards the
// state and is never held while calling another service.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_DOWNLOAD_LIST_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_DOWNLOAD_LIST_H_

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "utils/mutex.h"

namespace core2 {

// One queued song.
struct download_item {
  std::int64_t song_id = 0;  // the local row of the remote song
  std::string server_id;
  std::int32_t content_hash = 0;
};

class download_list {
 public:
  // The process-wide list, created on first use.
  static download_list& instance();

  // Listens to get_song_finished until it is destroyed.
  download_list();
  ~download_list();
  download_list(const download_list&) = delete;
  download_list& operator=(const download_list&) = delete;

  // Appends `item` unless its song is queued already.
  void add_song(const download_item& item);
  // Asks for the front song when the list runs, nothing is in flight and
  // the queue is not empty.
  void start_next();
  // One more pause (true) or one less (false); the list runs with none
  // left. Pausing terminates the transfer of the song in flight; then
  // start_next.
  void pause(bool pause);
  // The outcome of one song's download (the slot of get_song_finished):
  // 0 drops the song and starts the next, any other code moves it to the
  // back and halts the queue. Outcomes of streamed songs are ignored.
  void get_song_callback(int code, std::int64_t song_id, bool streamed);
  // Drops every queued song.
  void clear();
  // With a logged-in account (setting is_logged_account): clears the queue
  // and posts its rebuild from the sync selection. Otherwise nothing.
  void refresh();
  // refresh, when the queue is empty or halted by a failure (the peer
  // lookups call it whenever a reply lists an online device).
  void refresh_if_idle();

  bool has_songs();
  // The queued songs' ids, front first.
  std::vector<std::int64_t> song_ids();
  bool is_active();
  // A failure halted the queue and nothing is in flight.
  bool is_halted();
  int in_flight();

 private:
  mutex _lock;
  bool _active GUARDED_BY(_lock) = true;
  int _pauses GUARDED_BY(_lock) = 0;
  int _in_flight GUARDED_BY(_lock) = 0;
  // A failure stopped the queue; start_next clears it.
  bool _halted GUARDED_BY(_lock) = false;
  std::list<download_item> _queue GUARDED_BY(_lock);
  std::set<std::int64_t> _queued_ids GUARDED_BY(_lock);
  boost::signals2::scoped_connection _outcomes;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_DOWNLOAD_LIST_H_
