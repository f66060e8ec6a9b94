// core2::music_player_impl: the player core. It owns the music history,
// points at the current renderer (owned by the renderer manager), keeps
// the repeat and shuffle modes (persisted in "player_repeat_mode" and
// "player_shuffle_mode") and the volume, and answers every transport
// command through the none, play and pause states.
//
// Listens (how the user left or reached a song) go to a listen sink; the
// default one stores them through the async queue.
//
// A song that cannot be opened (a deleted or damaged file) is skipped with
// no listen and one unplayable signal, and the next song plays; the player
// pauses only when the songs of the source failed in a row, every one of
// them, or the source has nothing after the failed ones, or when the
// songs' folder is missing with the folder above it (unplayable_run.h).
// Songs of the play queue are skipped the same way, and so is a song that
// opened but whose input then decoded to nothing for too long (the
// renderer's ended_undecodable: a damaged file, fake frames). A run of such songs
// ends with one unplayable-run signal, for the one message that tells the
// user, and gives way between two songs to a choice the user made
// meanwhile (a new source, a skip, pause, halt) and to shutdown. Whether
// the song or the audio output failed is the renderer's word
// (output_failed): on a failed output (or no decoder: FFmpeg cannot be
// loaded) the player pauses on the song and raises the no-output signal,
// since every next song would meet it too.
//
// A renderer's end of song carries the generation of the renderer's open
// at that moment; every stop or open starts a new generation, so an end
// that belongs to a song the player has already left is ignored.
//
// A song's end is a "complete" listen only when about the song's length
// has passed on the player's clock since it started (seeks move the start
// by what they skipped): an output that takes samples at once (ALSA's null
// or file device) ends a song in milliseconds, and nobody heard it. Under
// "repeat one" such a round is not started again at once either: the next
// round waits until the song's length has passed, so the loop never runs
// faster than the song plays.
//
// An output that dies in the middle of a song (a USB headset unplugged,
// the sound server gone) is reported by the renderer: the player pauses on
// the song, raises the output-lost signal once, and the next play opens the
// song again, which builds a new output stream, and goes on where it
// stopped.
//
// A seek made while the renderer does not have the current song open as it
// will play on (after Next or Previous while paused, after its output
// died, while a song cannot be opened) is kept for that song: the next
// play opens the song and it goes on from there, and the position reads
// the target meanwhile.
//
// Threads: every operation runs on the player command thread except
// event_track_ended (the renderer's notification thread), position(),
// is_playing(), the mode getters and stop_current_stream() (any thread,
// none of them waits for the player thread) and shutdown(). The player
// lock guards the renderer pointer; the player thread changes it.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_IMPL_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_IMPL_H_

#include <atomic>
#include <chrono>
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
#include "music_player/player_equalizer.h"
#include "music_player/player_states.h"
#include "music_player/unplayable_run.h"
#include "social/lastfm_scrobble.h"
#include "synchronization/sync_types.h"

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
  // A song started again less than this (or less than half its length)
  // after its own now-playing notice is not announced again.
  static constexpr std::int64_t kLeastRepeatedStartMs = 30000;
  typedef boost::signals2::signal<void()> player_signal;
  typedef boost::signals2::signal<void(const song_metadata&)> unplayable_signal;
  typedef boost::signals2::signal<void(const unplayable_run&)> unplayable_run_signal;
  typedef boost::signals2::signal<void()> no_output_signal;
  typedef std::function<void(const player_listen&)> listen_sink;
  // The clock by which the player tells how long a song has played.
  typedef std::function<std::chrono::steady_clock::time_point()> clock_source;
  // A song ended sooner than its length less this (or a fifth of its
  // length when that is more) after it started was not heard to its end.
  static constexpr std::int64_t kCompleteSlackMs = 1000;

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
  // A song whose input decoded to nothing (`undecodable`) is passed as a
  // song that cannot be opened is: no listen, one unplayable signal and a
  // run of one.
  void track_ended(const std::vector<std::uint8_t>& fingerprint, bool advance,
                   std::uint64_t generation, bool undecodable = false);
  // The renderer's output died under the song of open `generation`:
  // pauses and raises the output-lost signal; ignored for a song already
  // left.
  void output_lost(std::uint64_t generation);
  // The round of "repeat one" held back after the round of open
  // `generation` ended too soon; ignored when the player moved on since.
  void restart_round(std::uint64_t generation);

  // ---- peer streams (player command thread)
  // Asks the synchronisation manager for a stream of the current song,
  // which is held by another device.
  void stream();
  // Plays the stored peer stream when it is the one of request `event_id`
  // (the command's data only names it); a stream of an earlier request is
  // not played.
  void play_stream(const stream_data& data, unsigned event_id);
  // Ends the stream that request `request` started, and no other stream of
  // the same song (resource id).
  void end_stream_of(const std::string& resource_id, unsigned request);
  // Ends the stream of `resource_id` that request `event_id` started, one
  // the player no longer wants (another request came since), and leaves a
  // newer stream of the same song alone.
  void stop_unwanted_stream(const std::string& resource_id, unsigned event_id);
  // Ends the current peer stream and gives the renderer a fresh graph that
  // keeps the user's equaliser and volume.
  void stop_now_streaming();
  // The stored peer stream (any thread).
  stream_data current_stream();

  // ---- last.fm (player command thread)
  // Queues the song that is playing for a scrobble once it played half its
  // length or 240 s, songs over 30 s only, once per start.
  void scrobble_if_due();
  // The record of the song that is playing.
  lastfm_scrobble_type scrobble_record() const { return _scrobble; }
  // Moves the record's start time (tests).
  void set_scrobble_start(std::int64_t seconds) { _scrobble.start_time = seconds; }
  // Whether a song of `duration_ms` that has played `elapsed` seconds is
  // scrobbled: songs over 30 s, after 240 s or half their length.
  static bool scrobble_is_due(std::int64_t duration_ms, double elapsed);

  // True when the song's playback fingerprint is still to be uploaded.
  static bool has_fingerprint_upload(std::int64_t song_id);

  // The equaliser of the current renderer (GUI thread).
  player_equalizer& equalizer() { return _equalizer; }

  // ---- other threads
  // The renderer's end of song: posts the track-ended command.
  void event_track_ended(audio_renderer* renderer);
  // The renderer's loss of its output: posts the output-lost command.
  void event_output_lost();
  // The renderer's position, or the last one read while the lock is busy.
  std::int64_t position();
  bool is_playing();
  int repeat_mode() const { return _repeat_mode.load(); }
  int shuffle_mode() const { return _shuffle_mode.load(); }
  // Ends the transfer of the current peer stream (the stream stays stored
  // until stop_now_streaming). False, doing nothing, while another thread
  // holds the player lock.
  bool stop_current_stream();
  // The synchronisation manager's stream signal: a ready stream (code 1)
  // of the latest request for the current song is stored; any other ready
  // stream is stopped; every end takes back the pause of the download list
  // that its request made (each request is answered by one end), and a
  // failed end is kept with its request: a stream whose reads ran dry
  // because it failed is reported once, by whoever tells the user of that
  // failure (stream_failure_told_elsewhere).
  void stream_callback(int code, const stream_data& data, unsigned event_id);
  // Takes renderer `id` from the renderer manager and gives it the saved
  // equaliser, bass and treble settings.
  void set_renderer(int id);
  // Makes `renderer` current as set_renderer does with the manager's
  // (tests); the caller keeps it alive until shutdown.
  void use_renderer(audio_renderer* renderer);
  // Stops the command queue, halts and releases the renderers; once.
  void shutdown();

  music_history& history() { return *_history; }
  boost::signals2::connection connect_paused(const player_signal::slot_type& slot);
  boost::signals2::connection connect_playing(const player_signal::slot_type& slot);
  // Fires once for each song that no renderer could open and that the
  // player therefore skipped, for the status message that tells the user.
  boost::signals2::connection connect_unplayable(const unplayable_signal::slot_type& slot);
  // Fires once when a run of songs that could not be opened ends (a song
  // plays, the player pauses, or the user's next choice takes over).
  boost::signals2::connection connect_unplayable_run(const unplayable_run_signal::slot_type& slot);
  boost::signals2::connection connect_no_output(const no_output_signal::slot_type& slot);
  // Fires once when the audio output died in the middle of a song and the
  // player paused on it.
  boost::signals2::connection connect_output_lost(const no_output_signal::slot_type& slot);
  // Replaces where listens go (tests).
  void set_listen_sink(const listen_sink& sink);
  // Replaces the steady clock the player measures songs by (tests); null
  // puts the steady clock back.
  void set_clock(const clock_source& clock);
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
  // Which way the user moved to the song; an unplayable song is passed in
  // the same direction.
  enum direction { step_forward, step_back };
  // Starts the current song; `afresh` opens it again even when the
  // renderer has it open (a restart from its first sample).
  void prepare_to_play(direction way = step_forward, bool afresh = false);
  void play_impl(direction way, bool afresh);
  // After the current song could not be opened: forward, steps to the next
  // song as a track end would, repeat all wrapping around; back, to the
  // previous song. False when there is none.
  bool step_past_unplayable(direction way);
  // The current song ended on input that decoded to nothing: reported as
  // unplayable, then the next song plays unless `advance` is false or
  // every song of the source ended so in a row.
  void pass_undecodable_song(bool advance);
  // The failure the stream of `request` ended with (a stream end code),
  // or 0 when none was reported.
  int stream_failure(unsigned request);
  // Whether the user is told of a stream's failure `code` by the stream's
  // own end report: every failure but the peer's "not available" (10) and
  // "terminated" (20), whose reports name nothing the user can act on; the
  // player tells of those, and of a stream that could not be read without
  // a failure, as of a song that could not be played.
  static bool stream_failure_told_elsewhere(int code);
  // A choice of the user waits in the queue, or the queue stops.
  bool user_choice_waits();
  // Reports a run that ended, after announcing the song it ended on when
  // it passed over songs quietly.
  void end_unplayable_run(const unplayable_run_tracker& skipped, direction way);
  void stream_impl();
  // Opens `path` on the current renderer (unless it has that song open
  // already and `afresh` is false), or else on the first active one that
  // can; false, with no renderer current, when none can, and then
  // `output_failed` tells whether the last renderer tried failed at its
  // audio output rather than at the song (or no renderer could be tried).
  bool open_on_some_renderer(const std::string& path, bool fingerprint, bool* output_failed,
                             bool afresh = false);
  // Fills the scrobble record for the song that starts and sends the
  // now-playing notice, once per start the user can have heard.
  void start_scrobble();
  // Whether a start of song `song_id` at `now` is one the listener hears:
  // not when the same song was announced less than half its length, or
  // less than kLeastRepeatedStartMs, ago: "repeat one" on an output that
  // takes a song faster than it plays restarts it many times a second. A
  // heard start becomes the announced one.
  bool start_is_heard(std::int64_t song_id, std::int64_t duration_ms,
                      std::chrono::steady_clock::time_point now);
  // A song starts from its beginning: the clock starts for its listen, and
  // the scrobble record for last.fm.
  void song_started();
  // Whether the song that ends now played about its length since it
  // started.
  bool heard_to_its_end();
  std::chrono::steady_clock::time_point now();
  void set_state(player_state* state) { _state.store(state); }
  player_state* state() { return _state.load(); }

  // Renderer calls, each skipped without a renderer (a seek is kept for
  // the next play instead).
  void renderer_stop();
  void renderer_pause();
  void renderer_seek(std::int64_t ms);
  // Whether the renderer has the current song open as the next play goes
  // on with it (false: that play opens the song).
  bool renderer_has_current_song();
  // Where the current song goes on at the next play that opens it
  // (keep_open_target), for the current song only; -1 when it starts
  // from its beginning. `under_way`: the song had played (its output
  // died), as opposed to a song not yet started.
  void keep_open_target(std::int64_t ms, bool under_way);
  std::int64_t open_target(bool* under_way = nullptr);
  void drop_open_target();
  // Takes the song just opened (or resumed) to where it goes on, and
  // starts its clock and its scrobble record when it starts now rather
  // than goes on.
  void go_on_where_the_song_is();
  std::int64_t renderer_position();
  // Makes `renderer` current (null: none), connecting its end of song.
  void take_renderer(audio_renderer* renderer);
  bool open_on_renderer(const std::string& path, bool fingerprint);

  player_commands_queue& _queue;
  std::unique_ptr<music_history> _history;
  // The song that just ended, for its "complete" listen.
  departure _ended;
  // Read on the player command thread without the player lock; written
  // under it, by set_renderer from any thread.
  std::atomic<audio_renderer*> _renderer{nullptr};
  boost::signals2::scoped_connection _renderer_ended;
  boost::signals2::scoped_connection _renderer_lost;
  // When the current song would have started had it played straight to
  // where it is, and its length (0: unknown).
  std::chrono::steady_clock::time_point _started_at;
  std::int64_t _started_length = 0;
  // The song that just ended was heard to its end.
  bool _ended_heard = true;
  // Songs of the source whose input decoded to nothing, in a row.
  int _undecodable_in_row = 0;
  // The renderer's output died: the next start opens the song again.
  bool _output_lost = false;
  // Where the current song goes on at the next play that opens it (-1:
  // from its beginning), set for the song of history move
  // _open_target_song; read by position() on other threads, so written
  // under the player lock.
  std::int64_t _open_target = -1;
  std::uint64_t _open_target_song = 0;
  bool _open_target_under_way = false;
  pause_state _pause_state;
  play_state _play_state;
  none_state _none_state;
  std::atomic<player_state*> _state;
  std::atomic<int> _repeat_mode;
  std::atomic<int> _shuffle_mode;
  double _volume = 1.0;
  player_signal _paused;
  player_signal _playing;
  unplayable_signal _unplayable;
  unplayable_run_signal _unplayable_run;
  no_output_signal _no_output;
  no_output_signal _output_lost_signal;
  std::mutex _player_lock;
  // The current peer stream and the request that started it; guarded by
  // the player lock.
  stream_data _stream;
  unsigned _stream_request = 0;
  // Numbers the stream requests; a result of another number is stale.
  std::atomic<unsigned> _stream_event{0};
  // The request of the last stream the user ended (stop_current_stream):
  // a stream that cannot be read because the user ended it is not a song
  // that could not be played.
  std::atomic<unsigned> _left_stream_request{0};
  // The latest stream end that failed: its request and code; guarded by
  // the player lock. It is reported before the stream's reads end.
  unsigned _failed_stream_request = 0;
  int _failed_stream_code = 0;
  boost::signals2::scoped_connection _stream_connection;
  lastfm_scrobble_type _scrobble;
  // The scrobble record went to the queue already.
  bool _scrobbled = false;
  // The song of the last now-playing notice and when it was sent.
  std::int64_t _announced_song = 0;
  std::chrono::steady_clock::time_point _announced_at;
  player_equalizer _equalizer;
  std::atomic<std::uint64_t> _open_generation{0};
  std::mutex _sink_lock;
  listen_sink _listen_sink;
  std::mutex _clock_lock;
  clock_source _clock;
  std::once_flag _shutdown_once;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_MUSIC_PLAYER_IMPL_H_
