/*
 * Runs two background threads, a one-shot countdown and a repeating poll, and both end in the
 * registered peers call, whose reply comes back through update_online_devices and then
 * update_device_list. start_timer only merges flags and arms the countdown under _state_lock; the
 * countdown thread counts, then emits and fires with the lock released. The blocker counter and
 * the enabled flag share that lock, so both threads see a change at their next tick. Devices,
 * transfer sessions and lookup calls each have a lock of their own, released before signals or
 * lookup calls run. Stopping the timer is final, while the poll can be started again.
 */
#include "synchronization/synchronization_manager.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/collections_manager.h"
#include "orm/sqlite3stmt.h"
#include "p2p/p2p_manager.h"
#include "synchronization/deferred_merge.h"
#include "synchronization/download_list.h"
#include "synchronization/start_timer_command.h"
#include "synchronization/sync_selection.h"
#include "utils/assertion.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "utils/random_id.h"

namespace core2 {

synchronization_manager& synchronization_manager::instance() {
  static synchronization_manager manager;
  return manager;
}

void synchronization_manager::start_sync_timer(int flags, int seconds) {
  start_timer(flags, seconds);
}

// The core2:: qualifier selects the free function of sync_selection.h; without it the member would
// call itself without end.
void synchronization_manager::refresh_download_list() { core2::refresh_download_list(); }

bool synchronization_manager::is_selected_for_sync(std::int64_t object_id, int object_type) {
  return core2::is_selected_for_sync(object_id, object_type);
}

// The library's signals are built first, so that they outlive the manager.
synchronization_manager::synchronization_manager() { library_events::instance(); }

// Calls end_timer_thread rather than stop_timer, so no signal is emitted during destruction. Both
// threads must be joined before the members go, because they use the locks and conditions, and
// destroying a joinable std::thread ends the program.
synchronization_manager::~synchronization_manager() {
  end_timer_thread();
  stop_peers_polling();
}

// The threads are stopped before the slots are disconnected, so a listener still hears the
// timer_stopped of a countdown that was running. The three library signals belong to
// library_events and are disconnected there.
void synchronization_manager::shutdown() {
  stop_timer();
  stop_peers_polling();
  stop_deferred_merges();
  _timer_state_changed.disconnect_all_slots();
  _p2p_notification.disconnect_all_slots();
  _sync_notification.disconnect_all_slots();
  _stream_notification.disconnect_all_slots();
  _stream_state_changed.disconnect_all_slots();
  _stream_progress.disconnect_all_slots();
  library_events::instance().disconnect_all();
  _p2p_status_changed.disconnect_all_slots();
  _devices_changed.disconnect_all_slots();
}

// Wakes neither thread: a running countdown ends at its next tick once it sees the flag cleared,
// and the poll merely holds its count.
void synchronization_manager::set_sync_enabled(bool enabled) {
  mutex_guard guard(_state_lock);
  _enabled = enabled;
}

bool synchronization_manager::is_sync_enabled() {
  mutex_guard guard(_state_lock);
  return _enabled;
}

// Taking passes -1 and giving back +1. Two blockers out make -2; one given back leaves -1, still
// blocked; the second reaches 0 and sync is allowed again.
void synchronization_manager::change_blockers(int step) {
  _blockers += step;
  // Giving back a blocker that nobody took must not leave a credit behind.
  if (_blockers > 0) _blockers = 0;
  const bool allowed = _blockers >= 0;
  // Only a flip of the allowed state is recorded: a second blocker taken while one is out does not
  // set the mark. The mark stays until reset_state_changed, even if the state flips back.
  if (allowed != _allowed) _state_changed = true;
  _allowed = allowed;
}

void synchronization_manager::allow_sync(bool release) {
  mutex_guard guard(_state_lock);
  change_blockers(release ? 1 : -1);
}

// The test and the change share one hold of the lock, so of two threads trying to take a blocker
// at the same time only one succeeds. With release true it succeeds only when none is out, and the
// clamp in change_blockers then leaves the counter at 0.
bool synchronization_manager::try_allow_sync(bool release) {
  mutex_guard guard(_state_lock);
  if (!_allowed) return false;
  change_blockers(release ? 1 : -1);
  return true;
}

bool synchronization_manager::is_sync_allowed() {
  mutex_guard guard(_state_lock);
  return _allowed;
}

bool synchronization_manager::state_changed() {
  mutex_guard guard(_state_lock);
  return _state_changed;
}

void synchronization_manager::reset_state_changed() {
  mutex_guard guard(_state_lock);
  _state_changed = false;
}

// Counts a handover only and leaves _blockers alone: the blocker stays out, and whoever adopts it
// becomes responsible for giving it back.
void synchronization_manager::leave_blocker_to_pass() {
  mutex_guard guard(_state_lock);
  ++_pass_blockers;
}

bool synchronization_manager::adopt_pass_blocker() {
  mutex_guard guard(_state_lock);
  if (_pass_blockers == 0) return false;
  --_pass_blockers;
  return true;
}

namespace {

// The manager whose countdown runs on this thread, if any.
thread_local const synchronization_manager* countdown_of = nullptr;

}  // namespace

// Flags accumulate while a countdown runs, but the latest length replaces the earlier one. With
// flag 1 pending, start_timer(2, 5) leaves flags 3 and a restart from 5.
void synchronization_manager::start_timer(int flags, int seconds) {
  write_log("synchronization_manager::start_timer: flag = %i", flags);
  int state;
  {
    mutex_guard guard(_state_lock);
    // The stop request is never cleared, so after a stop this returns without changing the flags
    // or announcing anything.
    if (_timer_stop_request) return;
    _timer_flags |= flags;
    _timer_delay = seconds == 0 ? default_delay : seconds;
    if (_timer_running) {
      _timer_restart_request = true;
      state = timer_restarted;
    } else {
      // Set here rather than by the countdown thread, so that a second call arriving before the
      // thread wakes counts as a restart and does not arm another countdown.
      _timer_running = true;
      _timer_restart_request = false;
      _timer_armed = true;
      _armed_countdown = _timer_delay;
      ++_countdowns;
      state = timer_started;
    }
  }
  if (state == timer_started) {
    _timer_wake.notify_all();
    // The thread is created under _timer_owner after _state_lock is released. If a stop slips in
    // between, the new thread sees the stop request and ends at once, and the destructor joins it.
    mutex_guard owner(_timer_owner);
    if (!_timer_thread.joinable()) _timer_thread = std::thread([this] { timer_loop(); });
  }
  _timer_state_changed(state);
}

// The wait releases the state lock, so flags, blockers and the enabled state may change meanwhile;
// the caller must read them again afterwards.
void synchronization_manager::wait_timer_tick(mutex_guard& lock) {
  if (_timer_tick.count() > 0) {
    // The predicate looks only at the stop request, so a notification for something else does not
    // shorten the tick; the fixed deadline keeps such wake-ups from lengthening it.
    const auto deadline = std::chrono::steady_clock::now() + _timer_tick;
    _timer_wake.wait_until(lock.native(), deadline,
                           [this]() REQUIRES(_state_lock) { return _timer_stop_request; });
    return;
  }
  // With a tick of 0 the countdown stands still until a manual tick, a stop or a new positive tick
  // length arrives. The change to a positive length itself counts as one tick.
  _timer_wake.wait(lock.native(), [this]() REQUIRES(_state_lock) {
    return _timer_stop_request || _manual_ticks > 0 || _timer_tick.count() > 0;
  });
  if (_manual_ticks > 0) --_manual_ticks;
}

// One thread serves every countdown in turn. A slot may arm the next one while this one is still
// firing, since _timer_running is already false by then; the loop takes it up after the slot and
// fire have returned.
void synchronization_manager::timer_loop() {
  // Marks this thread so that end_timer_thread can tell when it is called from a slot running
  // here, where a join would wait for itself.
  countdown_of = this;
  mutex_guard lock(_state_lock);
  while (!_timer_stop_request) {
    _timer_wake.wait(lock.native(), [this]() REQUIRES(_state_lock) {
      return _timer_stop_request || _timer_armed;
    });
    if (_timer_stop_request) break;
    _timer_armed = false;
    fired_countdown fired;
    const countdown_end end = run_countdown(lock, _armed_countdown, &fired);
    if (end != countdown_end::stopped) {  // stop_timer announces the stop
      // Slots and the peers call may come back into methods that take the state lock, so it is
      // released for them and taken again before the shared count is touched.
      lock.unlock();
      if (end == countdown_end::disabled) {
        _timer_state_changed(timer_stopped);
      } else {
        _timer_state_changed(timer_fired);
        fire(fired.flags, fired.allowed);
      }
      lock.lock();
    }
    // Lowered only after the announcement and fire, so a count of 0 means that no countdown is
    // still at work. One that was armed but never taken up is counted down by end_timer_thread
    // instead.
    --_countdowns;
    if (end == countdown_end::stopped) break;
  }
}

synchronization_manager::countdown_end synchronization_manager::run_countdown(
    mutex_guard& lock, int countdown, fired_countdown* fired) {
  int n = countdown;
  while (n > 0) {
    wait_timer_tick(lock);
    if (_timer_stop_request) return countdown_end::stopped;
    // Disabling sync drops the pending flags too: a later start_timer begins with its own flags
    // only.
    if (!_enabled) {
      _timer_flags = 0;
      _timer_running = false;
      return countdown_end::disabled;
    }
    // The tick that notices a restart is itself counted when sync is allowed. With 12 left and a
    // restart to 5, this tick sets n to 5 and then 4, so four more allowed ticks follow.
    if (_timer_restart_request) {
      n = _timer_delay;
      _timer_restart_request = false;
      _timer_delay = default_delay;
    }
    // While sync is blocked the countdown holds.
    if (_allowed) --n;
  }
  // The flags are copied out and the running state cleared in the same hold of the lock. A
  // start_timer from here on therefore begins a new countdown, and its flags can neither be lost
  // nor fire twice.
  fired->flags = _timer_flags;
  fired->allowed = _allowed;
  _timer_flags = 0;
  _timer_running = false;
  _timer_restart_request = false;
  _timer_delay = default_delay;
  return countdown_end::fired;
}

// Flags outside 1 to 3 do nothing, though timer_fired has already been announced. A positive
// countdown reaches 0 only on a tick that found sync allowed, so allowed can be false here only
// when a negative length skipped the counting.
void synchronization_manager::fire(int flags, bool allowed) {
  if (flags < 1 || flags > 3) return;
  // A transfer in flight with one device (one still punching a hole to a
  // device that has gone, say) holds no round back: the sync command
  // leaves that device to its transfer and asks the others.
  if (!allowed) {
    async_queue::instance().add_discardable(new start_timer_command(flags));
    return;
  }
  if (auto peers = lookups().peers) peers(flags, true);
}

// Answers true only for a countdown armed or counting. One that is already firing has cleared
// _timer_running, so stop_timer does not announce timer_stopped after its timer_fired, nor does a
// second stop repeat the announcement.
bool synchronization_manager::end_timer_thread() {
  bool was_running;
  {
    mutex_guard lock(_state_lock);
    _timer_stop_request = true;
    was_running = _timer_running;
    _timer_running = false;
    _timer_flags = 0;
    if (_timer_armed) {
      _timer_armed = false;
      --_countdowns;
    }
  }
  _timer_wake.notify_all();
  // A slot of the timer's own signal may stop it: that thread ends once
  // the slot returns, and is joined by the next stop or the destructor.
  if (countdown_of == this) return was_running;
  // The thread is moved out under _timer_owner but joined without it, because a slot on the
  // countdown thread may be inside start_timer waiting for that lock. Of two concurrent stops only
  // one gets the thread; the other returns without waiting.
  std::thread ending;
  {
    mutex_guard owner(_timer_owner);
    ending = std::move(_timer_thread);
  }
  if (ending.joinable()) ending.join();
  return was_running;
}

void synchronization_manager::stop_timer() {
  if (end_timer_thread()) _timer_state_changed(timer_stopped);
}

int synchronization_manager::timer_flags() {
  mutex_guard guard(_state_lock);
  return _timer_flags;
}

// Gives a configured length, not the ticks left.
int synchronization_manager::timer_delay() {
  mutex_guard guard(_state_lock);
  return _timer_running ? _timer_delay : 0;
}

bool synchronization_manager::is_timer_running() {
  mutex_guard guard(_state_lock);
  return _timer_running;
}

// The notification releases a countdown held by a tick of 0. A timed wait already under way keeps
// its deadline, and the new length applies from the next tick.
void synchronization_manager::set_timer_tick_for_testing(std::chrono::milliseconds tick) {
  {
    mutex_guard guard(_state_lock);
    _timer_tick = tick;
  }
  _timer_wake.notify_all();
}

// Counts countdowns rather than threads: there is at most one countdown thread, and it stays alive
// between countdowns.
int synchronization_manager::timer_threads_for_testing() {
  mutex_guard guard(_state_lock);
  return _countdowns;
}

// Ticks add up and are used one by one, only while the tick length is 0.
void synchronization_manager::tick_timer_for_testing(int ticks) {
  {
    mutex_guard guard(_state_lock);
    _manual_ticks += ticks;
  }
  _timer_wake.notify_all();
}

// Takes _poll_owner before _state_lock, the same order as stop_peers_polling; keep it in both, or
// the two could block each other. The new thread waits for the state lock until this returns, so
// it sees both requests cleared.
void synchronization_manager::start_peers_polling() {
  mutex_guard owner(_poll_owner);
  mutex_guard guard(_state_lock);
  if (_poll_thread.joinable()) {
    _poll_restart_request = true;
    return;
  }
  _poll_stop_request = false;
  _poll_restart_request = false;
  _poll_thread = std::thread([this] { poll_loop(); });
}

// Must not be called from the poll thread, which cannot join itself. A peers call in progress is
// waited for. After the join the thread is no longer joinable, which is how is_polling sees the
// end and start_peers_polling knows to make a new one.
void synchronization_manager::stop_peers_polling() {
  mutex_guard owner(_poll_owner);
  {
    mutex_guard guard(_state_lock);
    _poll_stop_request = true;
  }
  _state_wake.notify_all();
  // The poll waits on the condition, so it ends at once; no forced end is
  // ever needed.
  if (_poll_thread.joinable()) _poll_thread.join();
}

bool synchronization_manager::is_polling() {
  mutex_guard owner(_poll_owner);
  return _poll_thread.joinable();
}

void synchronization_manager::set_tick_for_testing(std::chrono::milliseconds tick) {
  mutex_guard guard(_state_lock);
  _tick = tick;
}

void synchronization_manager::poll_loop() {
  mutex_guard lock(_state_lock);
  while (!_poll_stop_request) {
    if (_enabled) {
      // Released because the reply to the peers call ends in update_online_devices, which takes
      // the state lock to restart the count.
      lock.unlock();
      if (auto peers = lookups().peers) peers(0, false);
      lock.lock();
    }
    int count = poll_period;
    while (count > 0) {
      const bool stopped = _state_wake.wait_for(
          lock.native(), _tick, [this]() REQUIRES(_state_lock) { return _poll_stop_request; });
      if (stopped) return;
      // No wake-up is sent for a restart: it is noticed at the next tick, which then counts
      // itself, so with sync enabled 300 becomes 299. A restart only delays the next question and
      // does not ask at once.
      if (_poll_restart_request) {
        count = poll_period;
        _poll_restart_request = false;
      }
      if (_enabled) --count;
    }
  }
}

void synchronization_manager::set_lookup_calls(lookup_calls calls) {
  mutex_guard guard(_lookup_lock);
  _lookups = std::move(calls);
}

// Returns a copy so that callers run the functions without _lookup_lock; a lookup may then
// register new calls or start another lookup without blocking.
synchronization_manager::lookup_calls synchronization_manager::lookups() {
  mutex_guard guard(_lookup_lock);
  return _lookups;
}

void synchronization_manager::request_online_peers() {
  if (auto peers = lookups().peers) peers(0, true);
}

void synchronization_manager::request_device_list() {
  if (auto device_list = lookups().device_list) device_list();
}

void synchronization_manager::request_song(std::int64_t song_id, const std::string& server_id,
                                           int content_hash) {
  peer_lookup_record record;
  record.server_id = server_id;
  // The hash travels as signed decimal text: -5 becomes "-5", which find_songs_by_server_id parses
  // back to the same number.
  record.hash_text = std::to_string(content_hash);
  record.song_id = song_id;
  auto song = lookups().song;
  if (!song) {
    write_log("synchronization_manager::request_song: no peer lookups, song = %lli",
              static_cast<long long>(song_id));
    notify_get_song(-1, song_id, false);
    return;
  }
  song(record);
}

void synchronization_manager::notify_library_changed() {
  library_events::instance().notify_library_changed();
}

// _paused_for_sync lets only a change of state reach the download list: a repeated code 1 pauses
// once, and an end code without a start does not resume a list that this method did not pause. The
// signal and the status bit follow on every call.
void synchronization_manager::set_sync_state(int code, const std::string& device_id) {
  bool pause = false;
  bool resume = false;
  {
    mutex_guard guard(_state_lock);
    if (code == 1) {
      pause = !_paused_for_sync;
      _paused_for_sync = true;
    } else if (_paused_for_sync) {
      _paused_for_sync = false;
      resume = true;
    }
  }
  if (pause) download_list::instance().pause(true);
  if (resume) download_list::instance().pause(false);
  _sync_notification(code);
  core_status::set(core_status::synchronizing, code == 1);
  set_device_syncing(device_id, code == 1);
}

// An unknown or empty device id changes nothing and emits nothing. The list is copied under the
// lock and emitted after it, so slots may call devices().
void synchronization_manager::set_device_syncing(const std::string& device_id, bool syncing) {
  devices_info_t list;
  {
    mutex_guard hold(_devices_lock);
    auto device = _devices.find(device_id);
    if (device == _devices.end()) return;
    device->second.syncing = syncing;
    for (const auto& entry : _devices) list.push_back(entry.second);
  }
  _devices_changed(list);
}

// A session without a device id raises only the total, so has_sync_session_with never finds it.
void synchronization_manager::begin_sync_session(const std::string& device_id) {
  mutex_guard guard(_sessions_lock);
  ++_sync_sessions_count;
  if (!device_id.empty()) ++_sessions_with[device_id];
}

// Each call needs an earlier begin_sync_session with the same id; an id with no entry lowers only
// the total.
void synchronization_manager::end_sync_session(const std::string& device_id) {
  mutex_guard guard(_sessions_lock);
  --_sync_sessions_count;
  HV_ASSERT(0 <= _sync_sessions_count);
  auto with = _sessions_with.find(device_id);
  // The entry goes when its count reaches 0, because has_sync_session_with tests only for its
  // presence. After two begins with one device, the first end leaves 1 and the device still counts
  // as busy; the second removes it.
  if (with != _sessions_with.end() && --with->second <= 0) _sessions_with.erase(with);
}

bool synchronization_manager::has_sync_session_with(const std::string& device_id) {
  mutex_guard guard(_sessions_lock);
  return _sessions_with.count(device_id) != 0;
}

// Leaves the visible sync points and _previous_sync_points as they are; those are compared again
// at the next peers reply.
void synchronization_manager::set_device_offline(const std::string& device_id) {
  devices_info_t list;
  {
    mutex_guard hold(_devices_lock);
    auto device = _devices.find(device_id);
    if (device == _devices.end()) return;
    device->second.online = false;
    device->second.syncing = false;
    for (const auto& entry : _devices) list.push_back(entry.second);
  }
  _devices_changed(list);
}

int synchronization_manager::sync_sessions_count() {
  mutex_guard guard(_sessions_lock);
  return _sync_sessions_count;
}

void synchronization_manager::add_sync_with_peer(const std::string& device_id) {
  {
    mutex_guard guard(_sessions_lock);
    // Once: a peer asking again (or a hostile one asking often) must not
    // grow the list.
    if (std::find(_sync_with.begin(), _sync_with.end(), device_id) == _sync_with.end())
      _sync_with.push_back(device_id);
  }
  // Runs even when the device was already queued, and 0 means the default 30 seconds. Each request
  // therefore restarts a running countdown, and peers that ask close together are handled by one
  // firing. The session lock is released first because start_timer runs slots.
  start_timer(1, 0);
}

// Whatever the caller had in out is replaced. Copying and clearing in one hold of the lock means
// that a peer added meanwhile is either in out or still queued.
void synchronization_manager::take_sync_with_peers(std::vector<std::string>& out) {
  mutex_guard guard(_sessions_lock);
  out = _sync_with;
  _sync_with.clear();
}

void synchronization_manager::notify_p2p(int code) { _p2p_notification(code); }

void synchronization_manager::notify_get_song(int code, std::int64_t song_id, bool streamed) {
  library_events::instance().notify_get_song(code, song_id, streamed);
}

void synchronization_manager::request_song_stream(std::int64_t song_id,
                                                  const std::string& server_id, int content_hash,
                                                  const std::string& file_name, int file_size,
                                                  unsigned event_id) {
  write_log(
      "synchronization_manager::request_song_stream: song = %lli, server id = %s, hash = %i, "
      "file = %s, size = %i",
      static_cast<long long>(song_id), server_id.c_str(), content_hash, file_name.c_str(),
      file_size);
  peer_lookup_record record;
  record.server_id = server_id;
  record.hash_text = std::to_string(content_hash);
  record.song_id = song_id;
  const boost::filesystem::path folder(
      settings_store::instance().get_string(settings_keys::p2p_path));
  record.cache_path = (folder / stream_cache_name(file_name)).string();
  record.file_size = file_size;
  record.event_id = event_id;
  auto stream = lookups().stream;
  if (!stream) {
    // The answer carries only the song id; url and resource_id stay empty because no transfer
    // exists.
    stream_data data;
    data.song_id = song_id;
    notify_stream(-1, data, event_id);
    return;
  }
  stream(record);
}

std::string synchronization_manager::stream_cache_name(const std::string& file_name) {
  static const std::string word = "HARMOVANTA";
  // A file received from a peer already carries the word and a UUID: they
  // make way for the stream's own.
  constexpr std::size_t kUuidDigits = 32;
  std::size_t name_at = 0;
  // The word has 10 characters, so the digits take positions 10 to 41, the underscore is at 42 and
  // the name starts at 43. The size test comes first so that position 42 exists. A name ending
  // right after the underscore is still valid and leaves an empty rest.
  if (file_name.size() > word.size() + kUuidDigits &&
      file_name.compare(0, word.size(), word) == 0 && file_name[word.size() + kUuidDigits] == '_' &&
      std::all_of(file_name.begin() + word.size(), file_name.begin() + word.size() + kUuidDigits,
                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    name_at = word.size() + kUuidDigits + 1;
  // "a.mp3" gets the prefix added, and a received file's name gets its prefix replaced, so
  // prefixes do not pile up as a song passes from device to device.
  return word + random_uuid_hex() + "_" + file_name.substr(name_at);
}

void synchronization_manager::terminate_session(const std::string& resource_id) {
  write_log("synchronization_manager::terminate_session: rid = %s", resource_id.c_str());
  p2p_manager::instance().terminate_session(resource_id);
}

bool synchronization_manager::stop_request(const std::string& resource_id) {
  write_log("synchronization_manager::stop_request: rid = %s", resource_id.c_str());
  return p2p_manager::instance().stop_request(resource_id);
}

bool synchronization_manager::end_stream(const std::string& resource_id, unsigned event_id) {
  return p2p_manager::instance().end_stream(resource_id, event_id);
}

bool synchronization_manager::find_songs_by_server_id(const std::string& server_id,
                                                      const std::string& hash_text,
                                                      std::vector<std::int64_t>& song_ids) {
  song_ids.clear();
  char* end = nullptr;
  const long long hash = std::strtoll(hash_text.c_str(), &end, 10);
  // The whole text must be a number: "12x" stops at the x and is refused. An empty text needs its
  // own test, since strtoll leaves end at the terminator and would pass it as 0.
  if (hash_text.empty() || *end != '\0') return false;
  orm::sqlite3stmt stmt(dbo_manager::instance().dbo().db(),
                        "SELECT song_id FROM songs WHERE song_server_id = ? AND song_sp_id IS "
                        "NOT NULL AND song_content_hash = ?");
  stmt.bind_string(1, server_id);
  stmt.bind_int64(2, hash);
  while (stmt.step() == SQLITE_ROW) song_ids.push_back(stmt.column_int64(0));
  return !song_ids.empty();
}

void synchronization_manager::notify_stream(int code, const stream_data& data, unsigned event_id) {
  _stream_notification(code, data, event_id);
}

void synchronization_manager::notify_stream_state(unsigned received) {
  _stream_state_changed(received);
}

void synchronization_manager::notify_stream_progress(std::int64_t song_id, unsigned total,
                                                     unsigned received) {
  _stream_progress(song_id, total, received);
}

void synchronization_manager::notify_p2p_status(unsigned pings, unsigned responses,
                                                bool symmetric_nat, bool udp) {
  _p2p_status_changed(pings, responses, symmetric_nat, udp);
}

namespace {

// The sync points named after the online devices.
std::set<std::int64_t> sync_points_of(const std::vector<std::string>& device_ids) {
  std::set<std::int64_t> out;
  // Returns before the statement is built, so the IN list has at least one name. A failed read is
  // only logged, and the caller takes whatever ids were collected as the current set.
  if (device_ids.empty()) return out;
  orm::bound_sql sql("SELECT sp_id FROM sync_points WHERE sp_name IN ");
  sql.append_list(device_ids);
  std::vector<std::int64_t> ids;
  const orm::query_result read = dbo_manager::instance().dbo().select_int64s(sql, ids);
  if (read.failed()) write_error_log("sync_points_of: %s", read.status().to_string().c_str());
  out.insert(ids.begin(), ids.end());
  return out;
}

}  // namespace

// The database is read before _devices_lock is taken, so other threads asking for the devices do
// not wait for the query. No devices_changed is emitted here; that follows when the names arrive
// in update_device_list.
void synchronization_manager::update_online_devices(const std::vector<std::string>& online_ids) {
  std::set<std::int64_t> sync_points;
  if (!online_ids.empty()) {
    download_list::instance().refresh_if_idle();
    sync_points = sync_points_of(online_ids);
  }
  bool sync_points_changed;
  {
    mutex_guard hold(_devices_lock);
    std::set<std::string> online(online_ids.begin(), online_ids.end());
    for (const std::string& id : online_ids) {
      // operator[] adds a device not seen before, nameless until the names reply. A known device
      // keeps its name and syncing flag.
      device_info_t& device = _devices[id];
      device.device_id = id;
      device.online = true;
    }
    for (auto& entry : _devices) {
      if (online.count(entry.first) != 0) continue;
      entry.second.online = false;
      entry.second.syncing = false;
    }
    // Comparing with the last set spares the library an update on each poll reply that brings
    // nothing new. When the last device goes offline the set becomes empty, which counts as a
    // change and hides the remote songs.
    sync_points_changed = sync_points != _previous_sync_points;
    if (sync_points_changed) _previous_sync_points = sync_points;
  }
  // The library shows the remote songs of the online devices only.
  if (sync_points_changed) collections_manager::instance().set_visible_sync_points(sync_points);
  {
    mutex_guard guard(_state_lock);
    _poll_restart_request = true;
  }
  request_device_list();
}

void synchronization_manager::update_device_list(const std::map<std::string, std::string>& names) {
  devices_info_t list;
  {
    mutex_guard hold(_devices_lock);
    // Built anew and swapped in, so a device missing from the reply disappears. A device seen here
    // for the first time starts offline and is marked online only by a peers reply.
    std::map<std::string, device_info_t> devices;
    for (const auto& user : names) {
      device_info_t device;
      auto known = _devices.find(user.first);
      if (known != _devices.end()) device = known->second;
      device.device_id = user.first;
      device.device_name = user.second;
      devices.emplace(user.first, device);
    }
    _devices.swap(devices);
    for (const auto& entry : _devices) list.push_back(entry.second);
  }
  // Emitted without the lock: a slot may ask for the list again.
  _devices_changed(list);
}

devices_info_t synchronization_manager::devices() {
  mutex_guard hold(_devices_lock);
  devices_info_t list;
  for (const auto& entry : _devices) list.push_back(entry.second);
  return list;
}

// Passes the list on as given without storing it, so devices() still answers from _devices.
void synchronization_manager::notify_devices(const devices_info_t& devices) {
  _devices_changed(devices);
}

void synchronization_manager::notify_songs_changed(const std::set<std::int64_t>& song_ids) {
  library_events::instance().notify_songs_changed(song_ids);
}

boost::signals2::connection synchronization_manager::connect_timer_state_changed(
    const timer_state_signal::slot_type& s) {
  return _timer_state_changed.connect(s);
}
boost::signals2::connection synchronization_manager::connect_p2p_notification(
    const p2p_notification_signal::slot_type& s) {
  return _p2p_notification.connect(s);
}
boost::signals2::connection synchronization_manager::connect_sync_notification(
    const sync_notification_signal::slot_type& s) {
  return _sync_notification.connect(s);
}
boost::signals2::connection synchronization_manager::connect_get_song_result(
    const get_song_finished_signal::slot_type& s) {
  return library_events::instance().connect_get_song_result(s);
}
boost::signals2::connection synchronization_manager::connect_stream(
    const stream_notification_signal::slot_type& s) {
  return _stream_notification.connect(s);
}
boost::signals2::connection synchronization_manager::connect_stream_state(
    const stream_state_signal::slot_type& s) {
  return _stream_state_changed.connect(s);
}
boost::signals2::connection synchronization_manager::connect_stream_progress(
    const stream_progress_signal::slot_type& s) {
  return _stream_progress.connect(s);
}
boost::signals2::connection synchronization_manager::connect_library_changed(
    const library_changed_signal::slot_type& s) {
  return library_events::instance().connect_library_changed(s);
}
boost::signals2::connection synchronization_manager::connect_p2p_status(
    const p2p_status_signal::slot_type& s) {
  return _p2p_status_changed.connect(s);
}
boost::signals2::connection synchronization_manager::connect_devices_changed(
    const devices_changed_signal::slot_type& s) {
  return _devices_changed.connect(s);
}
boost::signals2::connection synchronization_manager::connect_songs_changed(
    const songs_changed_signal::slot_type& s) {
  return library_events::instance().connect_songs_changed(s);
}

}  // namespace core2
