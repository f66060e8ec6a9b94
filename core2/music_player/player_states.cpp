/*
 * Carries out the transport commands according to the player's state. The states keep no data of
 * their own: they work on the player's history, renderer and state pointer. In the play state a
 * step of the history is followed by loading the new song, while in the pause state it only
 * changes the current song, which play() loads later. A skip takes the departure before the
 * history moves and records the listen only if there was a move.
 */
#include "music_player/player_states.h"

#include "music_player/music_player_impl.h"
#include "music_player/player_position.h"
#include "utils/log.h"

namespace core2 {

// ---- none: nothing chosen yet

void none_state::play() {
  _player.record_listen("play");
  _player.set_state(&_player._play_state);
  if (_player._history->next("skip", true)) _player.prepare_to_play();
}

void none_state::source_changed() {
  // The source has already chosen its current song, so unlike play() this does not step the
  // history.
  _player.set_state(&_player._play_state);
  _player.prepare_to_play();
}

// ---- play

void play_state::halt() {
  _player.record_listen("pause");
  _player.renderer_stop();
}

void play_state::pause() {
  _player.record_listen("pause");
  _player.renderer_pause();
  _player.set_state(&_player._pause_state);
}

void play_state::skip_forward() {
  // The listen belongs to the song being left: taken before the step.
  const music_player_impl::departure from = _player.leaving();
  if (_player._history->next("skip", true)) {
    _player.record_listen("skip", from);
    if (_player._renderer) {
      _player.renderer_stop();
      _player._paused();
    }
    _player.prepare_to_play();
  } else if (_player.select_next_track()) {
    _player.record_listen("skip", from);
  }
}

void play_state::skip_back() {
  const music_player_impl::departure from = _player.leaving();
  // Past ten seconds, back restarts the song, with no listen and no step: at 10001 ms it seeks to
  // 0, at exactly 10000 ms it goes to the previous song.
  if (from.position > 10000) {
    _player.seek(0);
    return;
  }
  if (_player._history->previous("back")) {
    _player.record_listen("back", from);
    if (_player._renderer) {
      _player.renderer_stop();
      _player._paused();
    }
    _player.prepare_to_play(music_player_impl::step_back);
  } else if (_player.select_prev_track()) {
    _player.record_listen("back", from);
  }
}

void play_state::seek(std::int64_t ms) { _player.renderer_seek(ms); }

void play_state::source_changed() {
  // An empty filename means there is no current song to load, so the player pauses.
  if (_player._history->current().filename.empty()) {
    pause();
    return;
  }
  if (_player._renderer) {
    _player.renderer_stop();
    _player._paused();
  }
  _player.prepare_to_play();
}

// Settles only the listen and scrobble of the ended song; it neither steps the history nor starts
// another song.
void play_state::track_ended() {
  // A song that ended in less time than it plays (an output that takes
  // samples at once) was not heard: no listen. Its scrobble goes by the
  // scrobble record's own time.
  if (_player._ended_heard) {
    _player.record_listen("complete", _player._ended);
  } else {
    write_log("play_state::track_ended: ended sooner than the song plays, no listen");
    if (_player._renderer) _player.scrobble_if_due();
  }
}

// ---- pause

void pause_state::halt() {
  _player.record_listen("pause");
  _player.renderer_stop();
}

void pause_state::play() {
  _player.record_listen("play");
  _player.set_state(&_player._play_state);
  _player.prepare_to_play();
}

void pause_state::skip_forward() {
  const music_player_impl::departure from = _player.leaving();
  _player.renderer_stop();
  if (_player._history->next("skip", true)) {
    // Cleared after the step, because the history sets the target to 0 when it moves to another
    // song; cleared earlier, that 0 would remain while paused.
    pending_seek_target.store(-1);
    _player.record_listen("skip", from);
  }
}

void pause_state::skip_back() {
  const music_player_impl::departure from = _player.leaving();
  _player.renderer_stop();
  if (_player._history->previous("back")) {
    pending_seek_target.store(-1);
    _player.record_listen("back", from);
  }
}

void pause_state::seek(std::int64_t ms) { _player.renderer_seek(ms); }

void pause_state::source_changed() {
  // The state changes before the call, since the play state's handler may pause again when there
  // is no song; the other order would undo that pause.
  _player.set_state(&_player._play_state);
  _player._play_state.source_changed();
}

}  // namespace core2
