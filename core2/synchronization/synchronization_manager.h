// core2::synchronization_manager: decides when this device synchronises its
// library with the user's other devices, and is the one place through which
// sync, download and stream outcomes reach the rest of the program.
//
// What it holds:
//   - the enabled flag (sync runs only for a logged-in account);
//   - the sync blocker counter: imports, clean-ups, uploads and database
//     diffs or merges hold a blocker (synchronization/sync_blocker.h, an
//     owner taken in its constructor and given back in its destructor;
//     allow_sync and try_allow_sync are what it calls); sync is allowed
//     while no blocker is out. The counter never rises above 0, so a
//     blocker given back that was never taken cannot leave a credit that
//     would let a later blocker pass unnoticed;
//   - the sync timer: the pending timer flags (1 sync with, 2 sync from,
//     3 both) and delay, which start_timer merges, and the countdown
//     thread that fires them, started with the first countdown and owned
//     by the manager, which stops and joins it (stop_timer, shutdown, the
//     destructor);
//   - the online-peers poll thread and the peer lookups of the device
//     list, of the download list's songs and of the player's streams
//     (their web-service side is registered by peer_lookups.h);
//   - eleven signals. Slots run on the thread that emits. Three of them,
//     library_changed, get_song_result and songs_changed, are the music
//     library's own (music_library/library_events.h): the manager emits
//     and connects them there.
//
// It is the music library's sync listener (start_timer,
// refresh_download_list and is_selected_for_sync of sync_selection.h) and
// the peer-to-peer manager's listener (notify_p2p, notify_p2p_status); the
// core facade hands it to both.
//
// Threads: every member may be called from any thread. The state lock is
// never held while a signal is emitted.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_SYNCHRONIZATION_MANAGER_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_SYNCHRONIZATION_MANAGER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <chrono>
#include <condition_variable>
#include <thread>

#include <boost/signals2/signal.hpp>

#include "music_library/library_events.h"
#include "music_library/library_sync_listener.h"
#include "p2p/p2p_listener.h"
#include "synchronization/sync_types.h"
#include "utils/mutex.h"

namespace core2 {

class sync_blocker;

class synchronization_manager : public library_sync_listener, public p2p_listener {
 public:
  // Timer state announcements of timer_state_changed.
  enum timer_state { timer_stopped = -1, timer_fired = 0, timer_started = 1, timer_restarted = 2 };
  // The countdown used when start_timer is given 0 seconds.
  static constexpr int default_delay = 30;

  using timer_state_signal = boost::signals2::signal<void(int)>;
  using p2p_notification_signal = boost::signals2::signal<void(int)>;
  using sync_notification_signal = boost::signals2::signal<void(int)>;
  using get_song_finished_signal = library_events::get_song_finished_signal;
  using stream_notification_signal =
      boost::signals2::signal<void(int, const stream_data&, unsigned)>;
  using stream_state_signal = boost::signals2::signal<void(unsigned)>;
  using stream_progress_signal = boost::signals2::signal<void(std::int64_t, unsigned, unsigned)>;
  using library_changed_signal = library_events::library_changed_signal;
  using p2p_status_signal = boost::signals2::signal<void(unsigned, unsigned, bool, bool)>;
  using devices_changed_signal = boost::signals2::signal<void(const devices_info_t&)>;
  using songs_changed_signal = library_events::songs_changed_signal;

  // The process-wide manager, created on first use.
  static synchronization_manager& instance();

  synchronization_manager();
  ~synchronization_manager() override;
  synchronization_manager(const synchronization_manager&) = delete;
  synchronization_manager& operator=(const synchronization_manager&) = delete;

  // Stops the timer and the poll and disconnects every slot of the eleven
  // signals.
  void shutdown();

  void set_sync_enabled(bool enabled);
  bool is_sync_enabled();

  // Gives a blocker back (true) or takes one (false). Sync is allowed while
  // no blocker is out; giving back with none out changes nothing.
  void allow_sync(bool release);
  // As allow_sync, but only while sync is allowed: otherwise changes nothing
  // and answers false.
  bool try_allow_sync(bool release);
  bool is_sync_allowed();
  // Whether the allowed state flipped since the last reset_state_changed.
  bool state_changed();
  void reset_state_changed();

  // Logs "synchronization_manager::start_timer: flag = <flags>", adds
  // `flags` to the timer flags and sets the countdown to `seconds` (0: the
  // default 30). When no countdown runs, starts the countdown thread and
  // announces timer_started; otherwise the running countdown restarts from
  // the new length at its next tick (timer_restarted).
  //
  // The countdown ticks once a second while sync is allowed (it holds while
  // a blocker is out) and ends at its first tick without firing, announcing
  // timer_stopped, while sync is disabled. When it runs out it announces
  // timer_fired and acts on its flags: each asks for the online peers when
  // sync is allowed (a device with a database transfer in flight is left
  // to it by the sync command, which goes on with the others); otherwise a
  // start_timer_command with the flags re-arms the timer from the async
  // queue. The flags are cleared as it fires, so a start_timer from then on
  // starts a new countdown.
  void start_timer(int flags, int seconds);

  // The music library's sync listener: start_timer, and sync_selection.h's
  // refresh_download_list and is_selected_for_sync.
  void start_sync_timer(int flags, int seconds) override;
  void refresh_download_list() override;
  bool is_selected_for_sync(std::int64_t object_id, int object_type) override;
  // Ends the countdown (announces timer_stopped when one ran) and joins
  // the countdown thread; the timer cannot be started again afterwards.
  void stop_timer();
  // The flags and countdown a running timer fires with; 0 when none runs.
  int timer_flags();
  int timer_delay();
  bool is_timer_running();
  // The countdown's clock, for tests: ticks of `tick`; a tick of 0 holds
  // the countdown until tick_timer_for_testing gives it ticks one by one.
  void set_timer_tick_for_testing(std::chrono::milliseconds tick);
  void tick_timer_for_testing(int ticks = 1);
  // Countdowns that have not ended yet (a fired one ends after its
  // announcement and its post).
  int timer_threads_for_testing();
  // The online-peers poll: a thread that, while sync is enabled, asks for
  // the account's online devices at once and then every 300 s (counted
  // only while enabled; a peers reply restarts the count). Starting a
  // running poll restarts its count; stopping ends the thread.
  static constexpr int poll_period = 300;
  void start_peers_polling();
  void stop_peers_polling();
  bool is_polling();
  // The length of one count of the poll (1 s; tests shorten it).
  void set_tick_for_testing(std::chrono::milliseconds tick);

  // Requires that the calling thread's library connection has no open
  // transaction, then emits library_changed.
  void notify_library_changed();
  // A database transfer with `device_id` started receiving (1) or ended
  // (any other code: 0 merged, 10 resource not available (nothing to
  // send), 20 terminated, -1 failed, -3 incompatible, -7 the peer's diff
  // failed, 30 the device did not answer (offline); p2p/p2p_manager.h):
  // pauses or resumes the download list, emits
  // sync_notification, sets or clears the synchronising status bit and
  // marks the device syncing or not.
  void set_sync_state(int code, const std::string& device_id);
  // A known device's syncing flag; emits devices_changed with the list.
  void set_device_syncing(const std::string& device_id, bool syncing);

  // Database transfers in flight: the sync commands count one up per peer
  // asked, the transfer's end counts it down (never below 0), each with
  // the device it is with (empty when not known).
  void begin_sync_session(const std::string& device_id = std::string());
  void end_sync_session(const std::string& device_id = std::string());
  int sync_sessions_count();
  // Whether a database transfer with the device is in flight: a sync round
  // leaves that device to it and goes on with the others.
  bool has_sync_session_with(const std::string& device_id);
  // A device that did not answer a transfer's hole punch is offline until
  // the next peers reply says otherwise: not syncing, devices_changed.
  void set_device_offline(const std::string& device_id);
  // A peer fetched this device's changes and is to be fetched from in
  // turn: queues its id (once) and starts the timer with flag 1.
  void add_sync_with_peer(const std::string& device_id);
  // Moves the queued peers into `out` (in arrival order) and empties the
  // queue.
  void take_sync_with_peers(std::vector<std::string>& out);

  // One song or stream waiting for its peer lookup.
  struct peer_lookup_record {
    std::string server_id;
    std::string hash_text;  // the 32-bit content hash as signed decimal
    std::int64_t song_id = 0;
    std::string cache_path;  // streams only: the file that receives the bytes
    int file_size = 0;       // streams only
    unsigned event_id = 0;   // streams only: the player's stream counter
  };
  // The web-service side of the peer lookups (peer_lookups.h registers
  // them; the web service is above this library). `peers` asks for the
  // account's online devices: flag 0 for the device list
  // (request_online_peers, and the poll, which clears initiate_p2p), 1, 2
  // or 3 for the sync timer. `device_list` asks for the device names.
  // `song` and `stream` ask for one record; a stream's lookup completes
  // before the call returns. Unregistered calls do nothing, except that a
  // song or stream is then answered with -1 (no device online).
  struct lookup_calls {
    std::function<void(int flag, bool initiate_p2p)> peers;
    std::function<void()> device_list;
    std::function<void(const peer_lookup_record&)> song;
    std::function<void(const peer_lookup_record&)> stream;
  };
  void set_lookup_calls(lookup_calls calls);

  // Asks the peers for a remote song on behalf of the download list; the
  // outcome comes through get_song_finished. Without the lookups
  // registered the song is reported at once with -1 (no device online).
  void request_song(std::int64_t song_id, const std::string& server_id, int content_hash);
  // Prepares the stream of a song that only another device holds (its
  // cache file in the setting p2p_path, named after `file_name`) and asks
  // for the peers that hold it; the outcome comes through the stream
  // signal with `event_id`. Without the lookups registered the request is
  // answered at once with -1 (no device online).
  void request_song_stream(std::int64_t song_id, const std::string& server_id, int content_hash,
                           const std::string& file_name, int file_size, unsigned event_id);
  // The cache file name of a streamed song, a new one for every stream (a
  // stream's file is its own, even while an older stream of the same song
  // lets go of its file): "HARMOVANTA", a random UUID as 32 hexadecimal
  // digits, "_" and `file_name`, whose own "HARMOVANTA", 32 hexadecimal
  // digits and "_" (a file received from a peer) are left out.
  static std::string stream_cache_name(const std::string& file_name);
  // End the peer transfer of `resource_id`: the peer-to-peer manager's
  // session termination and stop of the stream.
  void terminate_session(const std::string& resource_id);
  bool stop_request(const std::string& resource_id);
  // Ends the stream of `resource_id` started for the player's `event_id`,
  // and no newer stream of the song.
  bool end_stream(const std::string& resource_id, unsigned event_id);
  // The ids of the remote songs (songs with a sync point) whose server id
  // is `server_id` and whose content hash is `hash_text` (decimal); false
  // when there is none. Every value is bound.
  bool find_songs_by_server_id(const std::string& server_id, const std::string& hash_text,
                               std::vector<std::int64_t>& song_ids);

  // The account's device list. request_online_peers asks the web service
  // for the online peers; their reply marks the devices online or offline
  // (update_online_devices) and asks for the device names, whose reply
  // emits devices_changed with the whole list.
  void request_online_peers();
  // The device names (account_get_features with "getUsers"); the reply
  // goes to update_device_list.
  void request_device_list();
  // A peers reply: with at least one device online the download list
  // restarts when idle; the listed devices are online (unknown ones are
  // added without a name), every other device is offline and not syncing;
  // the library shows the songs of the online devices' sync points when
  // that set changed; the 300 s poll count restarts and the device names
  // are asked for (whose reply emits devices_changed).
  void update_online_devices(const std::vector<std::string>& online_ids);
  // A device-names reply (device id to name): the devices become exactly
  // these, keeping their flags; emits devices_changed.
  void update_device_list(const std::map<std::string, std::string>& names);
  devices_info_t devices();

  void notify_p2p(int code) override;
  void notify_get_song(int code, std::int64_t song_id, bool streamed);
  void notify_stream(int code, const stream_data& data, unsigned event_id);
  void notify_stream_state(unsigned received);
  void notify_stream_progress(std::int64_t song_id, unsigned total, unsigned received);
  void notify_p2p_status(unsigned pings, unsigned responses, bool symmetric_nat, bool udp) override;
  void notify_devices(const devices_info_t& devices);
  // Not emitted for an empty set.
  void notify_songs_changed(const std::set<std::int64_t>& song_ids);

  boost::signals2::connection connect_timer_state_changed(const timer_state_signal::slot_type& s);
  boost::signals2::connection connect_p2p_notification(const p2p_notification_signal::slot_type& s);
  boost::signals2::connection connect_sync_notification(
      const sync_notification_signal::slot_type& s);
  boost::signals2::connection connect_get_song_result(const get_song_finished_signal::slot_type& s);
  boost::signals2::connection connect_stream(const stream_notification_signal::slot_type& s);
  boost::signals2::connection connect_stream_state(const stream_state_signal::slot_type& s);
  boost::signals2::connection connect_stream_progress(const stream_progress_signal::slot_type& s);
  boost::signals2::connection connect_library_changed(const library_changed_signal::slot_type& s);
  boost::signals2::connection connect_p2p_status(const p2p_status_signal::slot_type& s);
  boost::signals2::connection connect_devices_changed(const devices_changed_signal::slot_type& s);
  boost::signals2::connection connect_songs_changed(const songs_changed_signal::slot_type& s);

 private:
  friend class sync_blocker;
  // A blocker stays out for the stage that ends its pass; adopt takes one
  // such blocker over (false when none is left).
  void leave_blocker_to_pass();
  bool adopt_pass_blocker();
  // Adds `step` to the blocker counter without letting it pass 0 upward;
  // state lock held.
  void change_blockers(int step) REQUIRES(_state_lock);
  void poll_loop() EXCLUDES(_state_lock);
  // The countdown thread: waits for a countdown, counts it down and fires,
  // until stopped.
  void timer_loop() EXCLUDES(_state_lock);
  // How a countdown ended: the timer stopped, sync disabled meanwhile, or
  // counted down to its end (then `fired` holds the flags to fire and
  // whether sync was allowed).
  enum class countdown_end { stopped, disabled, fired };
  struct fired_countdown {
    int flags = 0;
    bool allowed = false;
  };
  // One countdown of `countdown` ticks, with the state lock held throughout
  // (the caller tells the listeners, without it).
  countdown_end run_countdown(mutex_guard& lock, int countdown, fired_countdown* fired)
      REQUIRES(_state_lock);
  // Waits for one tick of the countdown; state lock held.
  void wait_timer_tick(mutex_guard& lock) REQUIRES(_state_lock);
  // Posts what the fired flags ask for.
  void fire(int flags, bool allowed) EXCLUDES(_state_lock);
  // Asks the countdown thread to end and joins it (not from the thread
  // itself, which ends once its caller returns); answers whether a
  // countdown ran.
  bool end_timer_thread() EXCLUDES(_state_lock, _timer_owner);
  lookup_calls lookups() EXCLUDES(_lookup_lock);

  mutex _devices_lock;
  std::map<std::string, device_info_t> _devices GUARDED_BY(_devices_lock);
  // The sync points of the devices online at the last peers reply.
  std::set<std::int64_t> _previous_sync_points GUARDED_BY(_devices_lock);

  mutex _sessions_lock;
  int _sync_sessions_count GUARDED_BY(_sessions_lock) = 0;
  std::map<std::string, int> _sessions_with GUARDED_BY(_sessions_lock);
  std::vector<std::string> _sync_with GUARDED_BY(_sessions_lock);

  mutex _lookup_lock;
  lookup_calls _lookups GUARDED_BY(_lookup_lock);

  mutex _state_lock;
  bool _enabled GUARDED_BY(_state_lock) = false;
  bool _allowed GUARDED_BY(_state_lock) = true;
  // 0 or less: minus the number of blockers out.
  int _blockers GUARDED_BY(_state_lock) = 0;
  // Blockers out that the stages ending their passes take over.
  int _pass_blockers GUARDED_BY(_state_lock) = 0;
  bool _state_changed GUARDED_BY(_state_lock) = false;
  int _timer_flags GUARDED_BY(_state_lock) = 0;
  int _timer_delay GUARDED_BY(_state_lock) = default_delay;
  bool _timer_running GUARDED_BY(_state_lock) = false;
  bool _timer_restart_request GUARDED_BY(_state_lock) = false;
  bool _timer_stop_request GUARDED_BY(_state_lock) = false;
  // A countdown asked for, not yet taken up by the countdown thread, and
  // its length.
  bool _timer_armed GUARDED_BY(_state_lock) = false;
  int _armed_countdown GUARDED_BY(_state_lock) = 0;
  // Countdowns that have not ended (armed, counting or firing).
  int _countdowns GUARDED_BY(_state_lock) = 0;
  std::chrono::milliseconds _timer_tick GUARDED_BY(_state_lock){1000};
  int _manual_ticks GUARDED_BY(_state_lock) = 0;
  std::condition_variable _timer_wake;  // a tick, a countdown armed, a stop
  bool _poll_stop_request GUARDED_BY(_state_lock) = false;
  bool _poll_restart_request GUARDED_BY(_state_lock) = false;
  bool _paused_for_sync GUARDED_BY(_state_lock) = false;
  std::chrono::milliseconds _tick GUARDED_BY(_state_lock){1000};
  std::condition_variable _state_wake;  // a stop request, with _state_lock
  mutex _poll_owner;
  std::thread _poll_thread GUARDED_BY(_poll_owner);
  // The countdown thread, started with the first countdown.
  mutex _timer_owner;
  std::thread _timer_thread GUARDED_BY(_timer_owner);

  timer_state_signal _timer_state_changed;
  p2p_notification_signal _p2p_notification;
  sync_notification_signal _sync_notification;
  stream_notification_signal _stream_notification;
  stream_state_signal _stream_state_changed;
  stream_progress_signal _stream_progress;
  p2p_status_signal _p2p_status_changed;
  devices_changed_signal _devices_changed;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_SYNCHRONIZATION_MANAGER_H_
