// core2::music_player: the one object through which the program drives
// playback. Every call that changes playback becomes a command on the
// player command thread (player_commands_queue.h) and returns at once; the
// reads answer directly from the player core and the music history.
//
// set_music_source, halt, stream, skip_forward and skip_back are dropped
// (false) while another thread holds the player core's lock.
//
// Threads: any thread. The signals fire on the player command thread (the
// paused signal also once on the thread that shuts the player down);
// subscribers forward them to their own thread.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_H_

#include <cstdint>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "music_library/cached_collection.h"
#include "music_player/music_history.h"
#include "music_player/music_player_impl.h"
#include "synchronization/sync_types.h"

namespace core2 {

class music_player {
 public:
  // Created on first use: the command queue (and its thread) first, then
  // the player core, which reads the modes from the settings.
  static music_player& instance();

  music_player(const music_player&) = delete;
  music_player& operator=(const music_player&) = delete;

  // ---- commands
  bool set_music_source(int kind, std::shared_ptr<song_collection> collection, int start_row);
  void discard_regular_source();
  bool halt();
  void play();
  bool stream();
  void play_stream(const stream_data& data, unsigned event_id);
  void pause();
  bool skip_forward();
  bool skip_back();
  // position() answers `ms` from here until the seek has run.
  void seek(std::int64_t ms);
  void set_volume(double volume);
  void set_repeat_mode(int mode);
  void set_shuffle_mode(int mode);

  // ---- reads
  std::int64_t position();
  bool is_playing();
  int repeat_mode();
  int shuffle_mode();
  int source_size();
  // 1-based position of the current song in the regular source; 0 when
  // there is none or smart shuffle plays.
  int current_position();
  song_metadata current_song();
  // The now-playing artwork look-up's answer: `path` becomes the current
  // song's artwork file when the current song is still `song_id` (true).
  // Safe from any thread: taken under the history lock.
  bool set_current_song_artwork(std::int64_t song_id, const std::string& path);
  bool stop_current_stream();
  void set_renderer(int id);
  // The current renderer's equaliser, for the equaliser panel (GUI thread).
  player_equalizer& equalizer() { return _impl->equalizer(); }
  // Once, by the core at shut-down: no command runs afterwards.
  void shutdown();

  boost::signals2::connection connect_track_changed(
      const music_history::track_changed_signal::slot_type& slot);
  boost::signals2::connection connect_no_next(const music_history::no_next_signal::slot_type& slot);
  boost::signals2::connection connect_paused(
      const music_player_impl::player_signal::slot_type& slot);
  boost::signals2::connection connect_playing(
      const music_player_impl::player_signal::slot_type& slot);
  // A song that cannot be opened was skipped (music_player_impl.h).
  boost::signals2::connection connect_unplayable(
      const music_player_impl::unplayable_signal::slot_type& slot);
  // A run of such songs ended: how many, the last one, and the missing
  // folder that ended it early (unplayable_run.h).
  boost::signals2::connection connect_unplayable_run(
      const music_player_impl::unplayable_run_signal::slot_type& slot);
  // No audio output device could be opened for the song to play.
  boost::signals2::connection connect_no_output(
      const music_player_impl::no_output_signal::slot_type& slot);
  // The audio output died in the middle of a song; the player paused on it
  // and plays it on from there, on a new output, at the next play.
  boost::signals2::connection connect_output_lost(
      const music_player_impl::no_output_signal::slot_type& slot);

  // The player core (tests).
  music_player_impl& core() { return *_impl; }

 private:
  music_player();

  player_commands_queue& _queue;
  std::unique_ptr<music_player_impl> _impl;
  // Set by shutdown(): the history is gone, reads answer as without one.
  std::atomic<bool> _shut_down{false};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_H_
