// core2::library_events: the signals that say the library changed. The
// music library owns them, so that it hears about changes made anywhere
// (imports, clean-ups, edits, sync merges and downloads) without reaching
// up to the service that made them; synchronization_manager's
// notify_library_changed, notify_get_song and notify_songs_changed (and
// their connect_* accessors) are these signals.
//
//   library_changed  ()                            the library's songs changed
//   get_song_result  (result, song id, streamed)   a download or stream of a
//                                                  song ended
//   songs_changed    (song ids)                    these songs' rows changed
//
// Threads: every member may be called from any thread; slots run on the
// thread that emits.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_EVENTS_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_EVENTS_H_

#include <cstdint>
#include <set>

#include <boost/signals2/signal.hpp>

namespace core2 {

class library_events {
 public:
  using library_changed_signal = boost::signals2::signal<void()>;
  using get_song_finished_signal = boost::signals2::signal<void(int, std::int64_t, bool)>;
  using songs_changed_signal = boost::signals2::signal<void(const std::set<std::int64_t>&)>;

  // The process-wide signals, created on first use. An object that keeps
  // connections until its own destruction touches them in its constructor,
  // so that they outlive it.
  static library_events& instance();

  library_events() = default;
  library_events(const library_events&) = delete;
  library_events& operator=(const library_events&) = delete;

  // Requires that the calling thread's library connection has no open
  // transaction, then emits library_changed.
  void notify_library_changed();
  void notify_get_song(int code, std::int64_t song_id, bool streamed);
  // Not emitted for an empty set.
  void notify_songs_changed(const std::set<std::int64_t>& song_ids);

  boost::signals2::connection connect_library_changed(const library_changed_signal::slot_type& s);
  boost::signals2::connection connect_get_song_result(const get_song_finished_signal::slot_type& s);
  boost::signals2::connection connect_songs_changed(const songs_changed_signal::slot_type& s);

  // Disconnects every slot of the three signals.
  void disconnect_all();

 private:
  library_changed_signal _library_changed;
  get_song_finished_signal _get_song_finished;
  songs_changed_signal _songs_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_LIBRARY_EVENTS_H_
