#include "music_player/music_player_impl.h"

#include <ctime>
#include <random>

#include "async_queue/async_queue.h"
#include "audio_renderer/audio_renderer_manager.h"
#include "core/database_id.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "importer/recalculate_hash_command.h"
#include "listens/add_listen_command.h"
#include "music_player/player_commands.h"
#include "music_player/player_position.h"
#include "utils/log.h"

namespace core2 {
namespace {

// Minutes east of UTC, as the listens store it.
int time_zone_offset() {
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  utc.tm_isdst = -1;
  return static_cast<int>(std::difftime(now, std::mktime(&utc)) / 60.0);
}

void store_listen(const player_listen& listen) {
  static const int tz = time_zone_offset();
  async_queue::instance().add_sequential(new add_listen_command(listen.server_id, listen.end_time,
                                                                listen.source, listen.action,
                                                                listen.mode, tz, didDefault));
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
      _listen_sink(store_listen) {}

music_player_impl::~music_player_impl() { shutdown(); }

// ---- renderer calls

void music_player_impl::take_renderer(audio_renderer* renderer) {
  _renderer_ended.disconnect();
  {
    std::lock_guard<std::mutex> lock(_player_lock);
    _renderer = renderer;
  }
  if (!renderer) return;
  renderer->set_equalizer_enabled(renderer->is_equalizer_enabled());
  _renderer_ended = renderer->ended.connect([this, renderer] { event_track_ended(renderer); });
}

void music_player_impl::renderer_stop() {
  if (!_renderer) return;
  // An end of song fired from here on belongs to a song already left.
  ++_open_generation;
  _renderer->stop();
}

void music_player_impl::renderer_pause() {
  if (_renderer) _renderer->pause();
}

void music_player_impl::renderer_seek(std::int64_t ms) {
  if (_renderer) _renderer->seek(ms);
}

std::int64_t music_player_impl::renderer_position() {
  return _renderer ? _renderer->position() : 0;
}

bool music_player_impl::open_on_renderer(const std::string& path) {
  ++_open_generation;
  return _renderer->open(path, false);
}

// ---- listens

music_player_impl::departure music_player_impl::leaving() {
  departure from;
  from.server_id = _history->current().server_id;
  from.position = renderer_position();
  from.source = _history->source_name();
  from.mode = _history->order_name();
  return from;
}

void music_player_impl::record_listen(const std::string& action) {
  record_listen(action, leaving());
}

void music_player_impl::record_listen(const std::string& action, const departure& from) {
  if (!_renderer || from.server_id.empty()) return;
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
  state()->source_changed();
}

void music_player_impl::discard_regular_source() { _history->discard_regular_source(); }

void music_player_impl::set_volume(double volume) {
  _volume = volume;
  if (_renderer) _renderer->set_volume(volume);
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
    case 1:
      renderer_seek(0);
      break;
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
  prepare_to_play();
  return true;
}

void music_player_impl::track_ended(const std::vector<std::uint8_t>& fingerprint, bool advance,
                                    std::uint64_t generation) {
  write_log("music_player_impl::event_track_ended");
  (void)fingerprint;
  if (generation != _open_generation.load()) {
    write_log("music_player_impl::event_track_ended: the end of a song already left");
    return;
  }
  // The listen carries where the song ended, not the stopped renderer's 0.
  _ended = leaving();
  renderer_stop();
  stop_current_stream();
  state()->track_ended();
  if (advance && !select_next_track()) set_state(&_pause_state);
}

void music_player_impl::event_track_ended(audio_renderer* renderer) {
  write_log("music_player_impl::event_track_ended callback");
  pc_track_ended* cmd = new pc_track_ended(*this, _open_generation.load());
  renderer->get_samples(cmd->fingerprint());
  _queue.post(cmd);
}

// ---- starting a song

void music_player_impl::prepare_to_play() {
  write_log("music_player_impl::prepare_to_play");
  const song_metadata song = _history->current();
  if (song.is_local) {
    play_impl();
  } else {
    write_log("music_player_impl::stream: songs of other devices are not streamed");
  }
  pending_seek_target.store(-1);
  if (_renderer) _renderer->set_volume(_volume);
}

void music_player_impl::play_impl() {
  const song_metadata song = _history->current();
  const std::string& path = song.filename;
  write_log("music_player_impl::play_impl: %s", path.c_str());
  if (path.empty()) {
    set_state(&_pause_state);
    _paused();
    return;
  }
  if (_renderer && _renderer->path() != path && !open_on_renderer(path)) take_renderer(nullptr);
  if (!_renderer) {
    std::vector<int> ids;
    audio_renderer_manager::instance().active_ids(ids);
    for (int id : ids) {
      take_renderer(audio_renderer_manager::instance().get_renderer(id));
      if (open_on_renderer(path)) break;
      take_renderer(nullptr);
    }
  }
  if (!_renderer) {
    set_state(&_pause_state);
    _paused();
    return;
  }
  write_log("play %s", path.c_str());
  // The volume is set before the song starts, not while its first
  // buffers already play.
  _renderer->set_volume(_volume);
  _renderer->pause();
  _renderer->play();
  _playing();
  if (song.content_hash == 0)
    async_queue::instance().add_sequential(new recalculate_hash_command(didDefault));
}

// ---- other threads

std::int64_t music_player_impl::position() {
  std::unique_lock<std::mutex> lock(_player_lock, std::try_to_lock);
  if (lock.owns_lock()) cached_position.store(_renderer ? _renderer->position() : 0);
  return cached_position.load();
}

bool music_player_impl::is_playing() {
  player_state* current = state();
  return current && current->is_playing();
}

bool music_player_impl::stop_current_stream() {
  std::unique_lock<std::mutex> lock(_player_lock, std::try_to_lock);
  return lock.owns_lock();
}

void music_player_impl::use_renderer(audio_renderer* renderer) { take_renderer(renderer); }

void music_player_impl::set_renderer(int id) {
  take_renderer(audio_renderer_manager::instance().get_renderer(id));
}

boost::signals2::connection music_player_impl::connect_paused(
    const player_signal::slot_type& slot) {
  return _paused.connect(slot);
}

boost::signals2::connection music_player_impl::connect_playing(
    const player_signal::slot_type& slot) {
  return _playing.connect(slot);
}

void music_player_impl::shutdown() {
  std::call_once(_shutdown_once, [this] {
    _queue.stop();
    if (_history) halt();
    _renderer_ended.disconnect();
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
