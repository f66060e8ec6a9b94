#include "music_player/music_player_impl.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <random>

#include "async_queue/async_queue.h"
#include "audio_renderer/audio_renderer_manager.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "identify/fingerprinter.h"
#include "importer/recalculate_hash_command.h"
#include "listens/listen_tracker.h"
#include "music_player/player_commands.h"
#include "music_player/player_position.h"
#include "p2p/p2p_manager.h"
#include "social/social_sharing.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/song_uploads.h"
#include "utils/log.h"

namespace core2 {
namespace {

void store_listen(const player_listen& listen) {
  listen_tracker::instance().add_listen(listen.server_id, listen.end_time, listen.source,
                                        listen.action, listen.mode);
}

}  // namespace

music_player_impl::music_player_impl(player_commands_queue& queue)
    : _queue(queue),
      _history(new music_history(std::random_device()())),
      _pause_state(*this),
      _play_state(*this),
      _none_state(*this),
      _state(&_none_state),
      _repeat_mode(settings_store::instance().get_int(settings_keys::player_repeat_mode, 0)),
      _shuffle_mode(settings_store::instance().get_int(settings_keys::player_shuffle_mode, 0)),
      _equalizer(_player_lock, _renderer),
      _listen_sink(store_listen) {}

music_player_impl::~music_player_impl() { shutdown(); }

// ---- renderer calls

void music_player_impl::take_renderer(audio_renderer* renderer) {
  _renderer_ended.disconnect();
  _renderer_lost.disconnect();
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    _renderer = renderer;
  }
  if (!renderer) return;
  renderer->set_equalizer_enabled(renderer->is_equalizer_enabled());
  _renderer_ended = renderer->ended.connect([this, renderer] { event_track_ended(renderer); });
  _renderer_lost = renderer->output_lost.connect([this] { event_output_lost(); });
}

void music_player_impl::renderer_stop() {
  if (!_renderer) return;
  drop_open_target();
  _renderer.load()->stop();
  // An end of song fired up to here, also one the audio callback of a song
  // that played out raised while the stop ran, belongs to a song already
  // left (numbered before the stop, it would be taken for the end of the
  // next play, which a song chosen again or a stream does not open at once).
  ++_open_generation;
}

void music_player_impl::renderer_pause() {
  if (_renderer) _renderer.load()->pause();
}

void music_player_impl::renderer_seek(std::int64_t ms) {
  if (!renderer_has_current_song()) {
    // The next play opens the song (the renderer still has the song left
    // by Next or Previous, or an output that died, or none): it goes on
    // where it was sought to.
    bool under_way = false;
    const std::int64_t from = open_target(&under_way);
    if (under_way) _started_at += std::chrono::milliseconds(from - ms);
    keep_open_target(ms, under_way);
    return;
  }
  // What the seek skips (or plays again) moves the song's start, so that
  // the clock still tells whether it was heard to its end.
  _started_at += std::chrono::milliseconds(_renderer.load()->position() - ms);
  _renderer.load()->seek(ms);
}

bool music_player_impl::renderer_has_current_song() {
  audio_renderer* renderer = _renderer;
  if (!renderer || _output_lost) return false;
  const song_metadata song = _history->current();
  if (song.is_local) return renderer->path() == song.filename;
  const stream_data stream = current_stream();
  return song.id != 0 && stream.song_id == song.id && renderer->path() == stream.url;
}

void music_player_impl::keep_open_target(std::int64_t ms, bool under_way) {
  const std::uint64_t song = _history->moves();
  std::lock_guard<std::mutex> lock(_player_lock);
  _open_target = ms;
  _open_target_song = song;
  _open_target_under_way = under_way;
}

std::int64_t music_player_impl::open_target(bool* under_way) {
  const std::uint64_t song = _history->moves();
  std::lock_guard<std::mutex> lock(_player_lock);
  const bool kept = _open_target >= 0 && _open_target_song == song;
  if (under_way != nullptr) *under_way = kept && _open_target_under_way;
  return kept ? _open_target : -1;
}

void music_player_impl::drop_open_target() {
  std::lock_guard<std::mutex> lock(_player_lock);
  _open_target = -1;
}

void music_player_impl::go_on_where_the_song_is() {
  audio_renderer* renderer = _renderer;
  bool under_way = false;
  const std::int64_t at = open_target(&under_way);
  drop_open_target();
  // A song resumed where it paused went on too.
  under_way = under_way || (at < 0 && renderer->position() != 0);
  if (at > 0 || (at == 0 && renderer->position() != 0)) renderer->seek(at);
  // Under way: the song's clock and its scrobble record go on from its
  // first start.
  if (under_way) return;
  song_started();
  // A song that starts where a seek put it counts as played to there.
  if (at > 0) _started_at -= std::chrono::milliseconds(at);
}

std::int64_t music_player_impl::renderer_position() {
  return _renderer ? _renderer.load()->position() : 0;
}

bool music_player_impl::open_on_renderer(const std::string& path, bool fingerprint) {
  ++_open_generation;
  if (!_renderer.load()->open(path, fingerprint)) return false;
  // The open built a new output stream.
  _output_lost = false;
  return true;
}

bool music_player_impl::open_on_some_renderer(const std::string& path, bool fingerprint,
                                              bool* output_failed, bool afresh) {
  // No renderer to try at all is no fault of the song either.
  *output_failed = true;
  // An output that died plays nothing until the song is opened again.
  afresh = afresh || _output_lost;
  if (_renderer && (afresh || _renderer.load()->path() != path) &&
      !open_on_renderer(path, fingerprint)) {
    *output_failed = _renderer.load()->output_failed();
    take_renderer(nullptr);
  }
  if (!_renderer) {
    std::vector<int> ids;
    audio_renderer_manager::instance().active_ids(ids);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
      take_renderer(audio_renderer_manager::instance().get_renderer(id));
      if (!_renderer) continue;
      if (open_on_renderer(path, fingerprint)) break;
      *output_failed = _renderer.load()->output_failed();
      take_renderer(nullptr);
    }
  }
  if (_renderer) *output_failed = false;
  return _renderer != nullptr;
}

bool music_player_impl::has_fingerprint_upload(std::int64_t song_id) {
  return core2::has_fingerprint_upload(dbo_manager::instance().dbo(didDefault), song_id);
}

// ---- listens

music_player_impl::departure music_player_impl::leaving() {
  departure from;
  from.server_id = _history->current().server_id;
  from.position = renderer_position();
  _history->listen_names(from.source, from.mode);
  return from;
}

void music_player_impl::record_listen(const std::string& action) {
  record_listen(action, leaving());
}

void music_player_impl::record_listen(const std::string& action, const departure& from) {
  if (!_renderer) return;
  if (action == "jump" || action == "skip" || action == "back" || action == "complete")
    scrobble_if_due();
  if (from.server_id.empty()) return;
  player_listen listen;
  listen.server_id = from.server_id;
  listen.end_time = static_cast<int>(from.position / 1000);
  listen.source = from.source;
  listen.action = action;
  listen.mode = from.mode;
  listen_sink sink;
  {
    std::lock_guard<std::mutex> lock(_sink_lock);
    sink = _listen_sink;
  }
  if (sink) sink(listen);
}

void music_player_impl::set_listen_sink(const listen_sink& sink) {
  std::lock_guard<std::mutex> lock(_sink_lock);
  _listen_sink = sink;
}

// ---- transport

void music_player_impl::halt() {
  write_log("music_player_impl::halt");
  // The song stopped here is scrobbled when it played long enough.
  scrobble_if_due();
  if (state()) state()->halt();
  _paused();
}

void music_player_impl::play() {
  write_log("music_player_impl::play");
  state()->play();
}

void music_player_impl::pause() {
  write_log("music_player_impl::pause");
  state()->pause();
  _paused();
}

void music_player_impl::skip_forward() {
  write_log("music_player_impl::skip_forward");
  state()->skip_forward();
}

void music_player_impl::skip_back() {
  write_log("music_player_impl::skip_back");
  state()->skip_back();
}

void music_player_impl::seek(std::int64_t ms) { state()->seek(ms); }

void music_player_impl::set_music_source(int kind, std::shared_ptr<song_collection> collection,
                                         int start_row) {
  write_log("music_player_impl::set_music_source");
  if (_history->has_regular_source() && !_history->current().filename.empty() && _renderer) {
    record_listen("jump");
  }
  _history->set_source(_shuffle_mode.load(), kind, std::move(collection), start_row);
  _undecodable_in_row = 0;
  state()->source_changed();
}

void music_player_impl::discard_regular_source() { _history->discard_regular_source(); }

void music_player_impl::set_volume(double volume) {
  _volume = volume;
  if (_renderer) _renderer.load()->set_volume(volume);
}

void music_player_impl::set_repeat_mode(int mode) {
  _repeat_mode.store(mode);
  settings_store::instance().set_int(settings_keys::player_repeat_mode, mode, true);
}

void music_player_impl::set_shuffle_mode(int mode) {
  if (mode < 0 || mode > 3) {
    write_error_log("music_player_impl::set_shuffle_mode: no mode %i", mode);
    return;
  }
  _shuffle_mode.store(mode);
  settings_store::instance().set_int(settings_keys::player_shuffle_mode, mode, true);
  _history->set_shuffle_mode(mode);
}

bool music_player_impl::select_next_track() {
  write_log("music_player_impl::select_next_track");
  const std::string reason = _shuffle_mode.load() == 2 ? "similar" : "complete";
  switch (_repeat_mode.load()) {
    case 0:
      if (!_history->next(reason, true)) return false;
      renderer_stop();
      _paused();
      break;
    case 1: {
      // The song again from its first sample, opened afresh as at its first
      // start, whatever the output: the ended song sought back to 0 starts
      // late in MP3 and AAC files (their decoder's priming is trimmed by
      // the seek, not by the decoder), and would end at once where the
      // source cannot seek.
      renderer_stop();
      // Only the end just reported may hold the round back, not a skip.
      const bool heard = _ended_heard;
      _ended_heard = true;
      const std::int64_t rest =
          heard ? 0
                : _started_length -
                      std::chrono::duration_cast<std::chrono::milliseconds>(now() - _started_at)
                          .count();
      if (rest > 0) {
        // The output took the round faster than it plays: the next round
        // starts once the song's length has passed, not at once.
        write_log("music_player_impl::select_next_track: the next round in %lli ms",
                  static_cast<long long>(rest));
        _queue.post_after(new pc_open_event(pckRestartRound, *this, _open_generation.load()),
                          std::chrono::milliseconds(rest));
        return true;
      }
      prepare_to_play(step_forward, true);
      return true;
    }
    case 2:
      if (!_history->next(reason, true)) {
        _history->reset_position(0);
        if (!_history->next(reason, true)) return false;
      }
      renderer_stop();
      _paused();
      break;
    default:
      return false;
  }
  prepare_to_play();
  return true;
}

bool music_player_impl::select_prev_track() {
  write_log("music_player_impl::select_prev_track");
  switch (_repeat_mode.load()) {
    case 0:
    case 2:
      if (!_history->previous("back")) return false;
      renderer_stop();
      _paused();
      break;
    case 1:
      renderer_seek(0);
      break;
    default:
      return false;
  }
  prepare_to_play(step_back);
  return true;
}

void music_player_impl::track_ended(const std::vector<std::uint8_t>& fingerprint, bool advance,
                                    std::uint64_t generation, bool undecodable) {
  write_log("music_player_impl::event_track_ended");
  if (generation != _open_generation.load()) {
    write_log("music_player_impl::event_track_ended: the end of a song already left");
    return;
  }
  // A stream whose peer could not serve it to its end ran dry: the song
  // could not be played whole, and nobody else tells the user.
  unsigned request;
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    request = _stream_request;
  }
  const int failure = stream_failure(request);
  if (undecodable || (failure != 0 && !stream_failure_told_elsewhere(failure))) {
    pass_undecodable_song(advance);
    return;
  }
  _undecodable_in_row = 0;
  // The played song's fingerprint (computed only while it had an upload
  // pending) goes up for the web service to store.
  if (!fingerprint.empty())
    fingerprinter::instance().send_fingerprint(fingerprint, _history->current().id, didDefault);
  // The listen carries where the song ended, not the stopped renderer's 0.
  _ended = leaving();
  _ended_heard = heard_to_its_end();
  renderer_stop();
  stop_current_stream();
  state()->track_ended();
  if (advance && !select_next_track()) {
    // Nothing next: the last song stays current and the player pauses,
    // which the transport and the lists show like any other pause.
    set_state(&_pause_state);
    _paused();
  }
}

void music_player_impl::pass_undecodable_song(bool advance) {
  const song_metadata song = _history->current();
  write_error_log("music_player_impl::track_ended: cannot play %s", song.filename.c_str());
  renderer_stop();
  stop_current_stream();
  _unplayable(song);
  unplayable_run_tracker skipped;
  skipped.add(song);
  const bool from_queue = _history->current_from_queue();
  if (!from_queue) ++_undecodable_in_row;
  if (!advance) {
    // A skip or a new choice waits: it decides what plays.
    end_unplayable_run(skipped, step_forward);
    return;
  }
  // As after a song that cannot be opened: the next song, whatever the
  // repeat mode, unless every song of the source ended so in a row.
  if ((!from_queue && _undecodable_in_row >= std::max(1, _history->source_size())) ||
      !skipped.stepped_on(step_past_unplayable(step_forward))) {
    end_unplayable_run(skipped, step_forward);
    set_state(&_pause_state);
    _paused();
    return;
  }
  end_unplayable_run(skipped, step_forward);
  prepare_to_play();
}

void music_player_impl::output_lost(std::uint64_t generation) {
  write_log("music_player_impl::output_lost");
  if (generation != _open_generation.load() || !_renderer) return;
  _output_lost = true;
  if (state() != &_play_state) return;
  const std::int64_t stopped_at = renderer_position();
  keep_open_target(stopped_at, true);
  write_error_log("music_player_impl::output_lost: the audio output stopped at %lli ms",
                  static_cast<long long>(stopped_at));
  pause();
  _output_lost_signal();
}

void music_player_impl::restart_round(std::uint64_t generation) {
  write_log("music_player_impl::restart_round");
  if (generation != _open_generation.load() || state() != &_play_state) return;
  prepare_to_play(step_forward, true);
}

void music_player_impl::event_output_lost() {
  write_log("music_player_impl::event_output_lost callback");
  _queue.post(new pc_open_event(pckOutputLost, *this, _open_generation.load()));
}

void music_player_impl::event_track_ended(audio_renderer* renderer) {
  write_log("music_player_impl::event_track_ended callback");
  pc_track_ended* cmd = new pc_track_ended(*this, _open_generation.load());
  renderer->get_samples(cmd->fingerprint());
  cmd->set_undecodable(renderer->ended_undecodable());
  _queue.post(cmd);
}

// ---- starting a song

void music_player_impl::prepare_to_play(direction way, bool afresh) {
  write_log("music_player_impl::prepare_to_play");
  const song_metadata song = _history->current();
  const stream_data stream = current_stream();
  if (song.id != 0 && song.id == stream.song_id && _renderer && _renderer.load()->position() != 0) {
    stream_impl();  // a paused peer stream resumes
  } else {
    stop_now_streaming();
    if (song.is_local)
      play_impl(way, afresh);
    else
      this->stream();
    pending_seek_target.store(-1);
  }
  if (_renderer) _renderer.load()->set_volume(_volume);
}

void music_player_impl::play_impl(direction way, bool afresh) {
  song_metadata song = _history->current();
  unplayable_run_tracker skipped;
  // Songs of the source that failed in a row; at most the source's size, so
  // that a source of unplayable songs (under repeat all, or in a random
  // order that never ends) pauses after trying each once. Songs of the play
  // queue leave it as they are taken: they cannot come round again and are
  // not counted.
  int failed = 0;
  for (;;) {
    const std::string& path = song.filename;
    write_log("music_player_impl::play_impl: %s", path.c_str());
    if (path.empty()) {
      end_unplayable_run(skipped, way);
      set_state(&_pause_state);
      _paused();
      return;
    }
    bool output_failed = false;
    if (open_on_some_renderer(path, has_fingerprint_upload(song.id), &output_failed, afresh)) break;
    if (output_failed) {
      // No audio device (or no decoder at all): the next song would meet
      // it too.
      write_error_log("music_player_impl::play_impl: no output or decoder for %s", path.c_str());
      end_unplayable_run(skipped, way);
      set_state(&_pause_state);
      _paused();
      _no_output();
      return;
    }
    write_error_log("music_player_impl::play_impl: cannot play %s", path.c_str());
    _unplayable(song);
    const bool from_queue = _history->current_from_queue();
    if (!from_queue) ++failed;
    if (skipped.add(song) || (!from_queue && failed >= std::max(1, _history->source_size())) ||
        !skipped.stepped_on(step_past_unplayable(way))) {
      end_unplayable_run(skipped, way);
      set_state(&_pause_state);
      _paused();
      return;
    }
    if (user_choice_waits()) {
      // The user chose meanwhile (another song, a skip, pause, quit): the
      // run gives way, and the waiting command decides what plays.
      end_unplayable_run(skipped, way);
      return;
    }
    song = _history->current();
    if (!song.is_local) {
      end_unplayable_run(skipped, way);
      this->stream();
      return;
    }
  }
  end_unplayable_run(skipped, way);
  const std::string& path = song.filename;
  write_log("play %s", path.c_str());
  // The song whose output died goes on where it stopped (or was sought
  // to), on the new one; a song sought to before it was opened starts
  // there.
  go_on_where_the_song_is();
  // The volume is set before the song starts, not while its first
  // buffers already play.
  _renderer.load()->set_volume(_volume);
  _renderer.load()->pause();
  _renderer.load()->play();
  _playing();
  if (song.content_hash == 0)
    async_queue::instance().add_sequential(new recalculate_hash_command(didDefault));
}

bool music_player_impl::user_choice_waits() {
  return _queue.stopped() || _queue.waiting({pckSetMusicSource, pckHalt, pckPause, pckSkip});
}

void music_player_impl::end_unplayable_run(const unplayable_run_tracker& skipped, direction way) {
  if (skipped.empty()) return;
  if (skipped.stepped()) _history->announce(way == step_back ? tctBack : tctForward);
  _unplayable_run(skipped.run());
}

bool music_player_impl::step_past_unplayable(direction way) {
  // Quiet steps: the song the run ends on is announced once, not every song
  // passed on the way (end_unplayable_run).
  if (way == step_back) return _history->previous("back", true);
  const std::string reason = _shuffle_mode.load() == 2 ? "similar" : "complete";
  if (_history->next(reason, true, true)) return true;
  if (_repeat_mode.load() != 2) return false;
  _history->reset_position(0);
  return _history->next(reason, true, true);
}

// ---- peer streams

stream_data music_player_impl::current_stream() {
  std::lock_guard<std::mutex> lock(_player_lock);
  return _stream;
}

void music_player_impl::stream() {
  write_log("music_player_impl::stream");
  const song_metadata song = _history->current();
  if (song.content_hash == 0) {
    write_log("music_player_impl::stream: songs without hash will not be streamed");
    return;
  }
  download_list::instance().pause(true);
  if (!_stream_connection.connected()) {
    _stream_connection = synchronization_manager::instance().connect_stream(
        [this](int code, const stream_data& data, unsigned event_id) {
          stream_callback(code, data, event_id);
        });
  }
  // The new request makes every earlier one stale in one step with the
  // stored stream: a ready stream of an earlier request is never stored
  // after this (stream_callback checks its request under the same lock).
  stream_data earlier;
  unsigned earlier_request;
  unsigned event_id;
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    earlier = _stream;
    earlier_request = _stream_request;
    _stream = stream_data();
    _stream_request = 0;
    event_id = ++_stream_event;
  }
  // Stored after the last stop (its ready report came just before this
  // request): nothing reads it, and it is ended as its own request's.
  if (!earlier.resource_id.empty()) end_stream_of(earlier.resource_id, earlier_request);
  std::string leaf = song.filename;
  const std::size_t slash = leaf.find_last_of('/');
  if (slash != std::string::npos) leaf.erase(0, slash + 1);
  synchronization_manager::instance().request_song_stream(
      song.id, song.server_id, static_cast<int>(song.content_hash), leaf,
      static_cast<int>(song.file_size), event_id);
  write_log("   song = %lli, event_id = %lu", static_cast<long long>(song.id),
            static_cast<unsigned long>(event_id));
}

void music_player_impl::stream_callback(int code, const stream_data& data, unsigned event_id) {
  write_log("music_player_impl::stream_callback: e = %i, song = %lli, event = %lu", code,
            static_cast<long long>(data.song_id), static_cast<unsigned long>(event_id));
  if (code == 1) {
    bool latest = _history->current().id == data.song_id;
    if (latest) {
      // Checked and stored in one step: a newer request (stream()) between
      // the two would leave the stream of a choice the user has left stored
      // as the current one.
      std::lock_guard<std::mutex> lock(_player_lock);
      latest = event_id == _stream_event.load();
      if (latest) {
        _stream = data;
        _stream_request = event_id;
      }
    }
    if (!latest) _queue.post(new pc_stop_stream(*this, data.resource_id, event_id));
  } else {
    if (code != 0) {
      std::lock_guard<std::mutex> lock(_player_lock);
      _failed_stream_request = event_id;
      _failed_stream_code = code;
    }
    // The stream ended or could not be prepared (no device online, the web
    // service unreachable or its error code): the download list the stream
    // paused goes on.
    download_list::instance().pause(false);
  }
}

int music_player_impl::stream_failure(unsigned request) {
  std::lock_guard<std::mutex> lock(_player_lock);
  return request != 0 && _failed_stream_request == request ? _failed_stream_code : 0;
}

bool music_player_impl::stream_failure_told_elsewhere(int code) {
  return code != 0 && code != p2p_manager::code_not_available &&
         code != p2p_manager::code_terminated;
}

void music_player_impl::play_stream(const stream_data& data, unsigned event_id) {
  write_log("music_player_impl::play_stream: song = %lli, url = %s, resource_id = %s, event = %u",
            static_cast<long long>(data.song_id), data.url.c_str(), data.resource_id.c_str(),
            event_id);
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    if (event_id == 0 || event_id != _stream_request) {
      // A stream the player has left (a newer request came since): the
      // stream of the current request plays when its own command comes.
      write_log("music_player_impl::play_stream: the stream of an earlier request is not played");
      return;
    }
  }
  stream_impl();
}

void music_player_impl::stream_impl() {
  stream_data stream;
  unsigned request;
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    stream = _stream;
    request = _stream_request;
  }
  write_log("music_player_impl::stream_impl: url = %s", stream.url.c_str());
  if (stream.url.empty()) {
    _paused();
    return;
  }
  bool output_failed = false;
  if (!open_on_some_renderer(stream.url, has_fingerprint_upload(stream.song_id), &output_failed)) {
    write_error_log("cannot play stream %s", stream.url.c_str());
    end_stream_of(stream.resource_id, request);
    {
      std::lock_guard<std::mutex> lock(_player_lock);
      _stream = stream_data();
      _stream_request = 0;
    }
    if (output_failed) {
      _no_output();
    } else if (!user_choice_waits() && _left_stream_request.load() != request) {
      // Nothing of the song could be read: the user is told, as of a song
      // that cannot be opened; the user's own end of the stream (with the
      // choice that follows it) is not such a song. A failure whose own
      // report tells the user what to do (switch the devices on) is told
      // once, by that report.
      // The song's folder is the other device's: no folder is named.
      if (!stream_failure_told_elsewhere(stream_failure(request))) {
        unplayable_run run;
        run.count = 1;
        run.last = _history->current();
        _unplayable(run.last);
        _unplayable_run(run);
      }
      set_state(&_pause_state);
    }
    _paused();
    return;
  }
  write_log("stream %s", stream.url.c_str());
  go_on_where_the_song_is();
  _renderer.load()->set_volume(_volume);
  _renderer.load()->play();
  _playing();
}

void music_player_impl::end_stream_of(const std::string& resource_id, unsigned request) {
  write_log("music_player_impl::end_stream_of: resource id = %s, event = %u", resource_id.c_str(),
            request);
  synchronization_manager::instance().end_stream(resource_id, request);
}

void music_player_impl::stop_unwanted_stream(const std::string& resource_id, unsigned event_id) {
  write_log("music_player_impl::stop_unwanted_stream: resource id = %s, event = %u",
            resource_id.c_str(), event_id);
  synchronization_manager::instance().end_stream(resource_id, event_id);
}

void music_player_impl::stop_now_streaming() {
  write_log("music_player_impl::stop_now_streaming");
  stream_data stream;
  unsigned request;
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    stream = _stream;
    request = _stream_request;
  }
  if (!stream.resource_id.empty()) {
    end_stream_of(stream.resource_id, request);
    if (_renderer) {
      renderer_stop();
      // The fresh renderer starts from its defaults: carry the user's
      // equaliser over.
      audio_renderer* old = _renderer;
      const int id = old->id();
      const bool enabled = old->is_equalizer_enabled();
      std::map<float, float> gains;
      old->band_gains(gains);
      const float preamp = old->preamp();
      const float bass = old->bass_level();
      const float treble = old->treble_level();
      take_renderer(nullptr);
      audio_renderer_manager::instance().recreate_renderer(id);
      audio_renderer* fresh = audio_renderer_manager::instance().get_renderer(id);
      if (fresh) {
        for (const auto& band : gains) fresh->set_band_gain(band.first, band.second);
        fresh->set_preamp(preamp);
        fresh->set_bass_level(bass);
        fresh->set_treble_level(treble);
        fresh->set_bass_boost(player_equalizer::is_bass_boost_enabled());
        fresh->set_treble_boost(player_equalizer::is_treble_boost_enabled());
        fresh->set_equalizer_enabled(enabled);
        take_renderer(fresh);
        fresh->set_volume(_volume);
      }
    }
  }
  std::lock_guard<std::mutex> lock(_player_lock);
  _stream = stream_data();
  _stream_request = 0;
}

// ---- last.fm

bool music_player_impl::start_is_heard(std::int64_t song_id, std::int64_t duration_ms,
                                       std::chrono::steady_clock::time_point now) {
  const std::int64_t least_ms = std::max<std::int64_t>(duration_ms / 2, kLeastRepeatedStartMs);
  if (song_id != 0 && song_id == _announced_song &&
      now - _announced_at < std::chrono::milliseconds(least_ms)) {
    return false;
  }
  _announced_song = song_id;
  _announced_at = now;
  return true;
}

std::chrono::steady_clock::time_point music_player_impl::now() {
  clock_source clock;
  {
    std::lock_guard<std::mutex> lock(_clock_lock);
    clock = _clock;
  }
  return clock ? clock() : std::chrono::steady_clock::now();
}

void music_player_impl::set_clock(const clock_source& clock) {
  std::lock_guard<std::mutex> lock(_clock_lock);
  _clock = clock;
}

void music_player_impl::song_started() {
  _started_at = now();
  _started_length = std::max<std::int64_t>(0, _history->current().duration);
  start_scrobble();
}

bool music_player_impl::heard_to_its_end() {
  if (_started_length <= 0) return true;  // no length to hold it to
  const std::int64_t slack = std::max(kCompleteSlackMs, _started_length / 5);
  return now() - _started_at >= std::chrono::milliseconds(_started_length - slack);
}

void music_player_impl::start_scrobble() {
  if (!settings_store::instance().get_bool(settings_keys::is_lastfm_scrobbling_enabled)) return;
  const song_metadata song = _history->current();
  _scrobble.start_time = static_cast<std::int64_t>(std::time(nullptr));
  _scrobble.length = song.duration > 0 ? static_cast<std::uint64_t>(song.duration) : 0;
  _scrobble.album = song.album_name;
  _scrobble.artist = song.artist_name;
  _scrobble.title = song.title;
  _scrobbled = false;
  if (!start_is_heard(song.id, song.duration, _started_at)) {
    write_log("music_player_impl::start_scrobble: %lli started again too soon to be heard",
              static_cast<long long>(song.id));
    return;
  }
  social_sharing::instance().share_lastfm(
      "", _scrobble.album, _scrobble.artist, _scrobble.title, 2, _scrobble.start_time,
      static_cast<std::int64_t>(_scrobble.length), _scrobble.love, _scrobble.mobile);
}

bool music_player_impl::scrobble_is_due(std::int64_t duration_ms, double elapsed) {
  if (duration_ms <= 30000) return false;
  return elapsed >= 240.0 || elapsed >= static_cast<double>(duration_ms) / 2000.0;
}

void music_player_impl::scrobble_if_due() {
  if (!settings_store::instance().get_bool(settings_keys::is_lastfm_scrobbling_enabled)) return;
  if (_scrobbled || _scrobble.start_time == 0) return;
  const double elapsed =
      std::difftime(std::time(nullptr), static_cast<std::time_t>(_scrobble.start_time));
  if (scrobble_is_due(static_cast<std::int64_t>(_scrobble.length), elapsed)) {
    lastfm_scrobble::instance().add_scrobble(_scrobble);
    _scrobbled = true;
  }
}

// ---- other threads

std::int64_t music_player_impl::position() {
  const std::uint64_t song = _history ? _history->moves() : 0;
  std::unique_lock<std::mutex> lock(_player_lock, std::try_to_lock);
  if (lock.owns_lock()) {
    // A song that the next play opens is where its seek put it.
    if (_open_target >= 0 && _open_target_song == song) {
      cached_position.store(_open_target);
    } else {
      cached_position.store(_renderer ? _renderer.load()->position() : 0);
    }
  }
  return cached_position.load();
}

bool music_player_impl::is_playing() {
  player_state* current = state();
  return current && current->is_playing();
}

bool music_player_impl::stop_current_stream() {
  std::string resource_id;
  unsigned request;
  {
    std::unique_lock<std::mutex> lock(_player_lock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    resource_id = _stream.resource_id;
    request = _stream_request;
    if (!resource_id.empty()) _left_stream_request.store(request);
  }
  if (resource_id.empty()) return true;
  write_log("music_player_impl::stop_current_stream: resource id = %s", resource_id.c_str());
  // The stream of the stored request only: a newer stream of the same song
  // (a choice made since, whose ready report has not come yet) runs on.
  end_stream_of(resource_id, request);
  return true;
}

void music_player_impl::use_renderer(audio_renderer* renderer) { take_renderer(renderer); }

void music_player_impl::set_renderer(int id) {
  take_renderer(audio_renderer_manager::instance().get_renderer(id));
  _equalizer.apply_saved_settings();
}

boost::signals2::connection music_player_impl::connect_paused(
    const player_signal::slot_type& slot) {
  return _paused.connect(slot);
}

boost::signals2::connection music_player_impl::connect_no_output(
    const no_output_signal::slot_type& slot) {
  return _no_output.connect(slot);
}

boost::signals2::connection music_player_impl::connect_output_lost(
    const no_output_signal::slot_type& slot) {
  return _output_lost_signal.connect(slot);
}

boost::signals2::connection music_player_impl::connect_unplayable(
    const unplayable_signal::slot_type& slot) {
  return _unplayable.connect(slot);
}

boost::signals2::connection music_player_impl::connect_unplayable_run(
    const unplayable_run_signal::slot_type& slot) {
  return _unplayable_run.connect(slot);
}

boost::signals2::connection music_player_impl::connect_playing(
    const player_signal::slot_type& slot) {
  return _playing.connect(slot);
}

void music_player_impl::shutdown() {
  std::call_once(_shutdown_once, [this] {
    _queue.stop();
    // The song playing at quit is scrobbled when it played long enough:
    // into the scrobble queue's archive before the queue stops, and sent at
    // the next start.
    scrobble_if_due();
    // No more shares; the scrobble queue's sender is joined.
    social_sharing::instance().shutdown();
    _stream_connection.disconnect();
    if (_history) halt();
    _renderer_ended.disconnect();
    _renderer_lost.disconnect();
    {
      std::lock_guard<std::mutex> lock(_player_lock);
      _renderer = nullptr;
    }
    audio_renderer_manager::instance().release_all();
    // The history stays until destruction: other threads may still read the
    // current song through the facade.
    set_state(nullptr);
  });
}

}  // namespace core2
