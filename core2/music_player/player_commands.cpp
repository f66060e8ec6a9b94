/*
 * Turns player requests into objects that each call one operation of the player core when the
 * queue's worker executes them. Most only carry arguments, but skips, seeks and track ends also
 * react to what is waiting when they are posted. Their on_post hooks run under the queue's lock
 * and set flags, on themselves or on a waiting command, which execute() reads later. A seek also
 * publishes its target through the shared pending_seek_target.
 */
#include "music_player/player_commands.h"

#include "music_player/music_player_impl.h"
#include "music_player/player_position.h"
#include "utils/log.h"

namespace core2 {

// Holding the shared pointer keeps the collection alive while the command waits, even if the
// caller lets go of its own.
pc_set_music_source::pc_set_music_source(music_player_impl& player, int source_kind,
                                         std::shared_ptr<song_collection> collection, int start_row)
    : player_core_command(pckSetMusicSource, player),
      _source_kind(source_kind),
      _collection(std::move(collection)),
      _start_row(start_row) {}

void pc_set_music_source::execute() {
  _player.set_music_source(_source_kind, _collection, _start_row);
}

pc_discard_regular_source::pc_discard_regular_source(music_player_impl& player)
    : player_core_command(pckDiscardRegularSource, player) {}

void pc_discard_regular_source::execute() { _player.discard_regular_source(); }

pc_halt::pc_halt(music_player_impl& player) : player_core_command(pckHalt, player) {}

void pc_halt::execute() { _player.halt(); }

pc_play::pc_play(music_player_impl& player) : player_core_command(pckPlay, player) {}

void pc_play::execute() { _player.play(); }

pc_stream::pc_stream(music_player_impl& player) : player_core_command(pckStream, player) {}

void pc_stream::execute() { _player.stream(); }

pc_play_stream::pc_play_stream(music_player_impl& player, const stream_data& data,
                               unsigned event_id)
    : player_core_command(pckStreamControl, player), _data(data), _event_id(event_id) {}

void pc_play_stream::execute() { _player.play_stream(_data, _event_id); }

pc_stop_stream::pc_stop_stream(music_player_impl& player, const std::string& resource_id,
                               unsigned event_id)
    : player_core_command(pckStreamControl, player),
      _resource_id(resource_id),
      _event_id(event_id) {}

void pc_stop_stream::execute() { _player.stop_unwanted_stream(_resource_id, _event_id); }

pc_pause::pc_pause(music_player_impl& player) : player_core_command(pckPause, player) {}

void pc_pause::execute() { _player.pause(); }

pc_skip::pc_skip(music_player_impl& player, int direction)
    : player_core_command(pckSkip, player), _direction(direction) {}

// Covers the order track end, then skip. The opposite order is handled by pc_track_ended::on_post,
// so in both cases the player moves on once instead of twice.
void pc_skip::on_post(const pending_commands& pending) {
  for (player_command* waiting : pending.of(pckTrackEnded)) {
    if (auto* end = dynamic_cast<pc_track_ended*>(waiting)) end->leave_next_song_to_later_command();
  }
}

void pc_skip::execute() {
  if (_direction == 1) {
    _player.skip_forward();
  } else {
    _player.skip_back();
  }
}

pc_seek::pc_seek(music_player_impl& player, std::int64_t target)
    : player_core_command(pckSeek, player), _target(target) {
  // Published at construction, before the command is posted, so the target can be read while the
  // seek still waits.
  pending_seek_target.store(target);
}

void pc_seek::on_post(const pending_commands& pending) {
  // Only the newest waiting seek can still be live: each post replaces it.
  if (pending.count(pckSeek) == 0) return;
  // Marking the newest is enough: with seeks A and B waiting, B marked A when it was posted, and C
  // now marks B.
  if (auto* older = dynamic_cast<pc_seek*>(pending.of(pckSeek).back())) older->_replaced = true;
}

void pc_seek::execute() {
  // Returning here also leaves pending_seek_target alone, since it may already hold the newer
  // target. The flag can be read without the lock because on_post reaches only commands the worker
  // has not taken.
  if (_replaced) return;  // a newer seek waits behind it
  _player.seek(_target);
  // Resets the target to -1 only if it is still this seek's. If a seek to 9000 was built while the
  // one to 5000 ran, the exchange fails and 9000 stays. The local copy is needed because a failed
  // exchange overwrites it.
  std::int64_t expected = _target;
  pending_seek_target.compare_exchange_strong(expected, -1);
}

pc_volume::pc_volume(music_player_impl& player, double volume)
    : player_core_command(pckVolume, player), _volume(volume) {}

void pc_volume::execute() { _player.set_volume(_volume); }

pc_repeat::pc_repeat(music_player_impl& player, int mode)
    : player_core_command(pckRepeat, player), _mode(mode) {}

void pc_repeat::execute() { _player.set_repeat_mode(_mode); }

pc_shuffle_mode::pc_shuffle_mode(music_player_impl& player, int mode)
    : player_core_command(pckShuffleMode, player), _mode(mode) {}

void pc_shuffle_mode::execute() { _player.set_shuffle_mode(_mode); }

pc_track_ended::pc_track_ended(music_player_impl& player, std::uint64_t generation)
    : player_core_command(pckTrackEnded, player), _generation(generation) {}

// A waiting source change or skip will pick the next song itself, so a track end behind it must
// not advance as well.
bool pc_track_ended::advances(const pending_commands& pending) {
  return pending.count(pckSetMusicSource) == 0 && pending.count(pckSkip) == 0;
}

void pc_track_ended::on_post(const pending_commands& pending) {
  if (!advances(pending)) _advance = false;
}

void pc_track_ended::execute() {
  _player.track_ended(_fingerprint, _advance, _generation, _undecodable);
}

void pc_open_event::execute() {
  // Any kind other than pckOutputLost restarts the round, so a further kind needs its own branch.
  if (kind() == pckOutputLost) {
    _player.output_lost(_generation);
  } else {
    _player.restart_round(_generation);
  }
}

}  // namespace core2
