// core2::music_player_impl: the player core. It owns the music history,
// points at the current renderer (owned by the renderer manager), keeps
// the repeat and shuffle modes (persisted in "player_repeat_mode" and
// "player_shuffle_mode") and the volume, and answers every transport
// command through the none, play and pause states.
//
// Listens (how the user left or reached a song) go to a listen sink; the
// default one stores them through the async queue.
//
// A renderer's end of song carries the generation of the renderer's open
// at that moment; every stop or open starts a new generation, so an end
// that belongs to a song the player has already left is ignored.
//
// Threads: every operation runs on the player command thread except
// event_track_ended (the renderer's notification thread), position(),
// is_playing(), the mode getters and stop_current_stream() (any thread,
// none of them waits for the player thread) and shutdown(). The player
// lock guards the renderer pointer; the player thread changes it.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_IMPL_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_IMPL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "audio_renderer/audio_renderer.h"
#include "music_library/cached_collection.h"
#include "music_player/music_history.h"
#include "music_player/player_commands_queue.h"
#include "music_player/player_states.h"

namespace core2 {

// One listen as the player records it.
struct player_listen {
  std::string server_id;
  int end_time = 0;  // seconds into the song
  std::string source;
  std::string action;  // "play", "pause", "skip", "back", "jump", "complete"
  std::string mode;
};

class music_player_impl {
 public:
  typedef boost::signals2::signal<void()> player_signal;
  typedef std::function<void(const player_listen&)> listen_sink;

  // Commands of the renderer's end of song go to `queue`.
  explicit music_player_impl(player_commands_queue& queue);
  ~music_player_impl();
  music_player_impl(const music_player_impl&) = delete;
  music_player_impl& operator=(const music_player_impl&) = delete;

  // ---- transport (player command thread)
  void halt();
  void play();
  void pause();
  void skip_forward();
  void skip_back();
  void seek(std::int64_t ms);
  void set_music_source(int kind, std::shared_ptr<song_collection> collection, int start_row);
  void discard_regular_source();
  void set_volume(double volume);
  void set_repeat_mode(int mode);
  void set_shuffle_mode(int mode);
  // The end of a song; ignored when `generation` is not the current one.
  void track_ended(const std::vector<std::uint8_t>& fingerprint, bool advance,
                   std::uint64_t generation);

  // ---- other threads
  // The renderer's end of song: posts the track-ended command.
  void event_track_ended(audio_renderer* renderer);
  // The renderer's position, or the last one read while the lock is busy.
  std::int64_t position();
  bool is_playing();
  int repeat_mode() const { return _repeat_mode.load(); }
  int shuffle_mode() const { return _shuffle_mode.load(); }
  // False while another thread holds the player lock; peer streams are not
  // played by this build, so there is never one to end.
  bool stop_current_stream();
  // Takes renderer `id` from the renderer manager.
  void set_renderer(int id);
  // Makes `renderer` current as set_renderer does with the manager's
  // (tests); the caller keeps it alive until shutdown.
  void use_renderer(audio_renderer* renderer);
  // Stops the command queue, halts and releases the renderers; once.
  void shutdown();

  music_history& history() { return *_history; }
  boost::signals2::connection connect_paused(const player_signal::slot_type& slot);
  boost::signals2::connection connect_playing(const player_signal::slot_type& slot);
  // Replaces where listens go (tests).
  void set_listen_sink(const listen_sink& sink);
  // The generation of the renderer's current open.
  std::uint64_t open_generation() const { return _open_generation.load(); }

 private:
  friend class none_state;
  friend class play_state;
  friend class pause_state;

  // The song being left: its server id, the renderer's position and where
  // the song came from, taken before the player moves on.
  struct departure {
    std::string server_id;
    std::int64_t position = 0;
    std::string source;
    std::string mode;
  };

  departure leaving();
  void record_listen(const std::string& action);
  void record_listen(const std::string& action, const departure& from);
  bool select_next_track();
  bool select_prev_track();
  void prepare_to_play();
  void play_impl();
  void set_state(player_state* state) { _state.store(state); }
  player_state* state() { return _state.load(); }

  // Renderer calls, each skipped without a renderer.
  void renderer_stop();
  void renderer_pause();
  void renderer_seek(std::int64_t ms);
  std::int64_t renderer_position();
  // Makes `renderer` current (null: none), connecting its end of song.
  void take_renderer(audio_renderer* renderer);
  bool open_on_renderer(const std::string& path);

  player_commands_queue& _queue;
  std::unique_ptr<music_history> _history;
  // The song that just ended, for its "complete" listen.
  departure _ended;
  audio_renderer* _renderer = nullptr;
  boost::signals2::scoped_connection _renderer_ended;
  pause_state _pause_state;
  play_state _play_state;
  none_state _none_state;
  std::atomic<player_state*> _state;
  std::atomic<int> _repeat_mode;
  std::atomic<int> _shuffle_mode;
  double _volume = 1.0;
  player_signal _paused;
  player_signal _playing;
  std::mutex _player_lock;
  std::atomic<std::uint64_t> _open_generation{0};
  std::mutex _sink_lock;
  listen_sink _listen_sink;
  std::once_flag _shutdown_once;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_IMPL_H_
