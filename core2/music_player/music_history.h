// core2::music_history: where the player's songs come from. A forward step
// takes the play queue's first song when the queue is allowed and not
// empty, else the next song of the active music source (the smart shuffle
// source when there is one, else the regular source); a step back only
// walks the active source. The history keeps the resulting current song
// and tells subscribers that the track changed.
//
// Smart shuffle sources are made by a factory that their component
// installs (set_smart_source_factory); without one, shuffle modes 2 and 3
// play the regular source.
//
// Threads: steps, source changes and shuffle changes run on the player
// command thread. current(), moves(), source_size(), current_position(),
// source_name() and order_name() may be called from any thread; they and
// every replacement of a source take the history lock. The signals fire on
// the player command thread with no lock held. The synchronisation
// manager's thread refreshes the current song when its file changes.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_HISTORY_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_HISTORY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include <boost/signals2/signal.hpp>

#include "music_library/cached_collection.h"
#include "music_player/music_source.h"
#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

// Argument of the track-changed signal.
enum track_change_type {
  tctBack = 1,
  tctForward = 2,
};

class music_history {
 public:
  typedef boost::signals2::signal<void(track_change_type)> track_changed_signal;
  typedef boost::signals2::signal<void()> no_next_signal;
  // Makes a smart shuffle source seeded with a song id; `start` is set for
  // the autopilot mode.
  typedef std::function<std::unique_ptr<music_source_interface>(std::int64_t seed, bool start)>
      smart_source_factory;

  // `seed` starts the generator of every random choice.
  explicit music_history(std::uint32_t seed);
  ~music_history();
  music_history(const music_history&) = delete;
  music_history& operator=(const music_history&) = delete;

  static void set_smart_source_factory(const smart_source_factory& factory);

  // Replaces both sources by a regular source over `collection` (random
  // order in shuffle mode 1) and, in modes 2 and 3, a smart source; then
  // steps to the song at `start_row` ("jump", play queue not allowed).
  void set_source(int shuffle_mode, int kind, std::shared_ptr<song_collection> collection,
                  int start_row);
  // 0 list order, 1 random order from a random row, 2 and 3 smart shuffle
  // seeded with the current song.
  void set_shuffle_mode(int mode);
  // True when the history moved; fires track-changed (forward) or no-next,
  // unless `quiet` (the player passing over songs it cannot open, which
  // announces where it ended up once).
  bool next(const std::string& reason, bool play_queue_allowed, bool quiet = false);
  // True when the history moved; fires track-changed (back) unless `quiet`.
  bool previous(const std::string& reason, bool quiet = false);
  // Fires track-changed for the current song (after quiet steps).
  void announce(track_change_type type);
  void reset_position(int position);
  void discard_regular_source();

  song_metadata current();
  // Counts the moves to another song (any thread): a value kept with the
  // current song tells later whether that song is still the current one,
  // even when a list holds the same song twice.
  std::uint64_t moves() const { return _moves.load(); }
  // Attaches a found artwork to the current song when it is still the
  // song `song_id` (true); a later song keeps its own.
  bool set_current_artwork(std::int64_t song_id, const std::string& path);
  bool has_regular_source();
  // Whether the current song was taken from the play queue.
  bool current_from_queue();
  // "playlist" for a song from the play queue, else the active source's
  // kind name; empty without a source.
  std::string source_name();
  // "ordered" for a song from the play queue, else the active source's
  // order name; empty without a source.
  std::string order_name();
  // source_name() and order_name() for a listen: without an active source
  // (one discarded, or the play queue emptied) the names of the last
  // source that was active, so that a listen still tells where it came
  // from.
  void listen_names(std::string& source, std::string& order);
  // Song count of the active source, 0 without one.
  int source_size();
  // The regular source's position; 0 without one or while smart shuffle
  // plays.
  int current_position();

  boost::signals2::connection connect_track_changed(const track_changed_signal::slot_type& slot);
  boost::signals2::connection connect_no_next(const no_next_signal::slot_type& slot);

  // Re-reads the current song when the synchronisation fetched it (code 0)
  // or changed it.
  void on_song_fetched(int code, std::int64_t song_id);
  void on_songs_changed(const std::set<std::int64_t>& song_ids);

 private:
  music_source_interface* active_locked() REQUIRES(_lock);
  void refresh_current(std::int64_t song_id);

  mutex _lock;
  std::unique_ptr<music_source> _regular GUARDED_BY(_lock);
  std::unique_ptr<music_source_interface> _smart GUARDED_BY(_lock);
  song_metadata _current GUARDED_BY(_lock);
  // Written under _lock with _current.
  std::atomic<std::uint64_t> _moves{0};
  bool _from_queue GUARDED_BY(_lock) = false;
  // The names of the last active source (listen_names).
  std::string _last_source_name GUARDED_BY(_lock);
  std::string _last_order_name GUARDED_BY(_lock);
  // Used on the player command thread only.
  std::mt19937 _rng;

  track_changed_signal _track_changed;
  no_next_signal _no_next;
  boost::signals2::scoped_connection _song_fetched;
  boost::signals2::scoped_connection _songs_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_HISTORY_H_
