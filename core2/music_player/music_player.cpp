/*
 * Turns calls on the player into commands posted to the player command queue, and answers queries
 * directly from the implementation. Calls that replace or end what is playing first stop the
 * current stream on the caller's thread, and post their command only if that succeeded. Once
 * shutdown has begun, the queries about the current song and its source return empty values
 * without asking the history.
 */
#include "music_player/music_player.h"

#include "music_player/player_commands.h"
#include "music_player/player_position.h"

namespace core2 {

// Built on the first call; the language makes that initialisation happen once even if several
// threads arrive together.
music_player& music_player::instance() {
  static music_player player;
  return player;
}

// The implementation is built from _queue, so _queue must be declared before _impl in the class.
music_player::music_player()
    : _queue(player_commands_queue::instance()), _impl(new music_player_impl(_queue)) {}

bool music_player::set_music_source(int kind, std::shared_ptr<song_collection> collection,
                                    int start_row) {
  // On false nothing is posted, so the old source stays in place and the caller learns that the
  // change did not happen.
  if (!_impl->stop_current_stream()) return false;
  _queue.post(new pc_set_music_source(*_impl, kind, std::move(collection), start_row));
  return true;
}

void music_player::discard_regular_source() { _queue.post(new pc_discard_regular_source(*_impl)); }

bool music_player::halt() {
  if (!_impl->stop_current_stream()) return false;
  _queue.post(new pc_halt(*_impl));
  return true;
}

void music_player::play() { _queue.post(new pc_play(*_impl)); }

bool music_player::stream() {
  if (!_impl->stop_current_stream()) return false;
  _queue.post(new pc_stream(*_impl));
  return true;
}

// Posts without stopping the current stream first, unlike stream().
void music_player::play_stream(const stream_data& data, unsigned event_id) {
  _queue.post(new pc_play_stream(*_impl, data, event_id));
}

void music_player::pause() { _queue.post(new pc_pause(*_impl)); }

bool music_player::skip_forward() {
  if (!_impl->stop_current_stream()) return false;
  // 1 skips forward and 0, in skip_back(), skips back.
  _queue.post(new pc_skip(*_impl, 1));
  return true;
}

bool music_player::skip_back() {
  if (!_impl->stop_current_stream()) return false;
  _queue.post(new pc_skip(*_impl, 0));
  return true;
}

void music_player::seek(std::int64_t ms) {
  // On a stopped queue the call does nothing; the pc_seek is not even constructed.
  if (_queue.stopped()) return;
  _queue.post(new pc_seek(*_impl, ms));
}

void music_player::set_volume(double volume) { _queue.post(new pc_volume(*_impl, volume)); }

void music_player::set_repeat_mode(int mode) { _queue.post(new pc_repeat(*_impl, mode)); }

void music_player::set_shuffle_mode(int mode) { _queue.post(new pc_shuffle_mode(*_impl, mode)); }

std::int64_t music_player::position() {
  // Loaded once, so the test and the result use the same value. -1 means that no seek is pending,
  // while 0 is a real target, stored on each move to another song. With 30000 pending the answer
  // is 30000, wherever the renderer still is.
  const std::int64_t pending = pending_seek_target.load();
  return pending != -1 ? pending : _impl->position();
}

bool music_player::is_playing() { return _impl->is_playing(); }

int music_player::repeat_mode() { return _impl->repeat_mode(); }

int music_player::shuffle_mode() { return _impl->shuffle_mode(); }

int music_player::source_size() { return _shut_down ? 0 : _impl->history().source_size(); }

int music_player::current_position() {
  return _shut_down ? 0 : _impl->history().current_position();
}

song_metadata music_player::current_song() {
  return _shut_down ? song_metadata() : _impl->history().current();
}

bool music_player::set_current_song_artwork(std::int64_t song_id, const std::string& path) {
  // The flag is tested first, so after shutdown the history is not reached and the answer is
  // false.
  return !_shut_down && _impl->history().set_current_artwork(song_id, path);
}

bool music_player::stop_current_stream() { return _impl->stop_current_stream(); }

// Runs on the caller's thread, not through the queue.
void music_player::set_renderer(int id) { _impl->set_renderer(id); }

void music_player::shutdown() {
  // Set before the implementation shuts down, so that queries arriving meanwhile already get the
  // empty answers.
  _shut_down = true;
  _impl->shutdown();
}

// Track-changed and no-next belong to the history; the signals below belong to the implementation.
// The returned connection does not disconnect when it is destroyed, so a subscriber that may go
// away first must disconnect it or hold it in a scoped_connection.
boost::signals2::connection music_player::connect_track_changed(
    const music_history::track_changed_signal::slot_type& slot) {
  return _impl->history().connect_track_changed(slot);
}

boost::signals2::connection music_player::connect_no_next(
    const music_history::no_next_signal::slot_type& slot) {
  return _impl->history().connect_no_next(slot);
}

boost::signals2::connection music_player::connect_paused(
    const music_player_impl::player_signal::slot_type& slot) {
  return _impl->connect_paused(slot);
}

boost::signals2::connection music_player::connect_unplayable(
    const music_player_impl::unplayable_signal::slot_type& slot) {
  return _impl->connect_unplayable(slot);
}

boost::signals2::connection music_player::connect_unplayable_run(
    const music_player_impl::unplayable_run_signal::slot_type& slot) {
  return _impl->connect_unplayable_run(slot);
}

boost::signals2::connection music_player::connect_no_output(
    const music_player_impl::no_output_signal::slot_type& slot) {
  return _impl->connect_no_output(slot);
}

// Shares its slot type with connect_no_output() but is subscribed separately, so a listener for
// both needs two connections.
boost::signals2::connection music_player::connect_output_lost(
    const music_player_impl::no_output_signal::slot_type& slot) {
  return _impl->connect_output_lost(slot);
}

boost::signals2::connection music_player::connect_playing(
    const music_player_impl::player_signal::slot_type& slot) {
  return _impl->connect_playing(slot);
}

}  // namespace core2
