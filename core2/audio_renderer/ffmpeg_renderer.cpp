/*
 * Plays songs through one media graph, with two locks keeping slow work and quick settings changes
 * apart. Transport calls hold the graph lock through graph_guard, while the equaliser setters edit
 * a separate settings struct under its own lock, raise a changed flag and only try for the graph
 * lock. Whoever releases the graph lock hands flagged settings to the graph, so a change made
 * during a long open is not lost. Reports from the graph arrive through the sink, which stores
 * them in atomics before it fires the matching signal. The raw _graph_view pointer lets
 * get_samples reach the graph without a lock, and it is null while an open rebuilds the graph.
 */
#include "audio_renderer/ffmpeg_renderer.h"

#include "audio_renderer/graph_builder.h"
#include "audioplayer/audio_fingerprinter_filter.h"
#include "utils/log.h"

namespace core2 {

namespace {
const char* enabled_text(bool on) { return on ? "enabled" : "disabled"; }
}  // namespace

ffmpeg_renderer::ffmpeg_renderer(const boost::function<void()>& on_ended)
    : audio_renderer(on_ended) {
  load_equalizer_presets(_presets);
  if (!_presets.empty()) _settings = _presets.front();
  // Cleared after the preset is copied, since the copy brings the preset's own three flags with
  // it.
  _settings.equalizer_enabled = false;
  _settings.bass_boost_enabled = false;
  _settings.treble_boost_enabled = false;
}

ffmpeg_renderer::~ffmpeg_renderer() {
  // A plain guard is enough here: graph_guard would hand pending settings to a graph that is about
  // to go.
  mutex_guard lock(_mutex);
  _graph_view.store(nullptr);
  _graph.reset();
  // The renderer's hold goes last: PortAudio terminates here.
  _portaudio.reset();
}

void ffmpeg_renderer::sink::notify(void* origin, BaseFilter*, int type, void* data) {
  if (type == kEndOfStream) {
    // The graph forwards its filters' reports with itself as the origin.
    const auto* graph = static_cast<const MediaGraph*>(origin);
    // Stored before ended() fires, so a handler that asks ended_undecodable() gets the verdict on
    // this song and not on the one before.
    _owner->_ended_undecodable.store(graph != nullptr && graph->source_undecodable());
    _owner->ended();
  } else if (type == kOutputLost) {
    write_error_log("ffmpeg_renderer: the audio output stopped taking sound");
    // Set before the signal, so an open made in answer to it already sees that the PortAudio hold
    // must be dropped.
    _owner->_output_died.store(true);
    _owner->output_lost();
  } else if (type == kPosition && data != nullptr) {
    _owner->_position.store(*static_cast<const std::int64_t*>(data));
  }
}

// Holds the graph lock; lets go of it through release_graph, so that
// settings changed meanwhile reach the graph.
class SCOPED_CAPABILITY ffmpeg_renderer::graph_guard {
 public:
  // Takes the renderer as its argument so that the thread-safety annotations can name the lock it
  // holds.
  explicit graph_guard(ffmpeg_renderer& renderer) ACQUIRE(renderer._mutex) : _renderer(renderer) {
    _renderer._mutex.lock();
  }
  ~graph_guard() RELEASE() { _renderer.release_graph(); }
  graph_guard(const graph_guard&) = delete;
  graph_guard& operator=(const graph_guard&) = delete;

 private:
  ffmpeg_renderer& _renderer;
};

bool ffmpeg_renderer::open(const std::string& path, bool fingerprint) {
  graph_guard guard(*this);
  // Hidden for the whole rebuild: get_samples then returns at once and does not search a graph
  // whose filters are being taken out and put back.
  _graph_view.store(nullptr);
  // After a failed or lost output the previous graph's output lets go of
  // the last hold as it closes: PortAudio initialises anew for this song.
  if (_output_failed.load() || _output_died.exchange(false)) _portaudio.reset();
  playback_failure failure = playback_failure::none;
  // The old graph is moved in and does not come back on failure: _graph is then null, and the next
  // open builds all six filters again. The null settings argument lets the graph carry its
  // previous effects for the moment; the newest ones are applied below.
  _graph = open_playback_graph(std::move(_graph), path, resample_large_kaiser, kReadAheadSeconds,
                               &_sink, fingerprint, nullptr, &failure);
  // Not the song's fault: no output device, or no decoder at all.
  _output_failed.store(failure == playback_failure::output || failure == playback_failure::decoder);
  _position.store(0);
  if (_graph == nullptr) {
    set_path(std::string());
    return false;
  }
  // The graph's output holds the initialisation; hold it beyond its close.
  if (_portaudio == nullptr) _portaudio = portaudio_session::acquire();
  // The new graph takes the newest settings, whatever changed during the
  // open.
  _settings_changed.store(true);
  // A refusal is only logged. The song is open and can play, so open still answers true.
  if (apply_changed_locked() == apply_result::refused)
    write_error_log("ffmpeg_renderer::open: the effect settings were refused");
  // Published last, when the graph is fully linked and has its settings.
  _graph_view.store(_graph.get());
  set_path(path);
  return true;
}

void ffmpeg_renderer::play() {
  graph_guard guard(*this);
  if (_graph) _graph->start();
}

void ffmpeg_renderer::pause() {
  graph_guard guard(*this);
  if (_graph) _graph->stop();
}

void ffmpeg_renderer::stop() {
  graph_guard guard(*this);
  if (_graph) {
    // Stopped before the seek, so playback is not running while the source goes back to the start.
    _graph->stop();
    _graph->seek(0);
  }
  _position.store(0);
}

void ffmpeg_renderer::seek(std::int64_t ms) {
  graph_guard guard(*this);
  if (_graph) _graph->seek(ms);
  _position.store(ms);
}

void ffmpeg_renderer::set_volume(double volume) {
  graph_guard guard(*this);
  // Without a graph the value is dropped, not remembered. A graph built from nothing starts at
  // 0.5, so the volume has to be set again after the first open or after a failed one.
  if (_graph) _graph->set_volume(volume);
}

void ffmpeg_renderer::get_samples(std::vector<std::uint8_t>& samples) {
  // Called on the callback thread at the end of a song: no renderer lock,
  // only the fingerprinter's own.
  MediaGraph* graph = _graph_view.load();
  if (graph == nullptr) return;
  auto* fingerprinter =
      dynamic_cast<AudioFingerprinterFilter*>(graph->find_filter(kFilterFingerprinter));
  if (fingerprinter == nullptr) return;
  std::vector<std::uint8_t> bytes = fingerprinter->fingerprint_bytes();
  // The caller's vector changes only when there is a fingerprint; in every other case it keeps
  // what it held.
  if (!bytes.empty()) samples.swap(bytes);
}

ffmpeg_renderer::apply_result ffmpeg_renderer::apply_changed_locked() {
  // The flag is cleared before the settings are read. A change that lands in between raises it
  // again and is handed over later; clearing it afterwards would lose that change. With no graph
  // the flag is used up too, which does no harm because open raises it itself.
  if (!_settings_changed.exchange(false) || !_graph) return apply_result::not_applied;
  return _graph->apply_effect_settings(settings()) ? apply_result::applied : apply_result::refused;
}

void ffmpeg_renderer::release_graph() {
  for (;;) {
    // For example, an open holds the lock when set_bass_level(6) arrives: the setter stores 6,
    // raises the flag, fails try_lock and returns. This loop then either applies the 6 here, or
    // sees the flag after unlocking, takes the lock back and applies it on the next round.
    if (apply_changed_locked() == apply_result::refused)
      write_error_log("ffmpeg_renderer: the effect settings were refused");
    _mutex.unlock();
    // A change made just before the unlock found the lock taken and left
    // its settings to us: take the lock back (unless someone else has,
    // who hands them over in turn) and hand them over.
    if (!_settings_changed.load() || !_mutex.try_lock()) return;
  }
}

template <typename Change>
ffmpeg_renderer::apply_result ffmpeg_renderer::change_settings(Change change) {
  {
    // Released before _mutex is tried: apply_changed_locked takes this lock while holding _mutex,
    // so the opposite order could deadlock.
    mutex_guard hold(_settings_mutex);
    if (!change(_settings)) return apply_result::not_applied;
  }
  // Raised before try_lock. The other way round, the holder could check the flag and leave just
  // before it was set, and nobody would hand the change over.
  _settings_changed.store(true);
  // Never wait for the graph lock: an open may hold it for seconds. Its
  // holder hands the settings over when it lets go.
  if (!_mutex.try_lock()) return apply_result::not_applied;
  // Kept before release_graph runs, because that may apply a later change with a different
  // outcome. The answer not_applied also covers a busy lock and a missing graph, so the setters
  // log nothing then.
  const apply_result result = apply_changed_locked();
  release_graph();
  return result;
}

bool ffmpeg_renderer::is_equalizer_enabled() { return settings().equalizer_enabled; }

void ffmpeg_renderer::set_equalizer_enabled(bool on) {
  std::string name;
  const apply_result result = change_settings([&](effect_settings& s) {
    s.equalizer_enabled = on;
    // Copied under the settings lock, because the log line is written after it is released.
    name = s.name;
    return true;
  });
  if (result == apply_result::applied) {
    write_log("ffmpeg_renderer::set_equalizer_enabled: equalizer set to preset: %s", name.c_str());
  } else if (result == apply_result::refused) {
    write_error_log("ffmpeg_renderer::set_equalizer_enabled: equalizer cannot be set to preset: %s",
                    name.c_str());
  }
}

void ffmpeg_renderer::set_bass_boost(bool on) {
  const apply_result result = change_settings([&](effect_settings& s) {
    s.bass_boost_enabled = on;
    return true;
  });
  if (result == apply_result::applied) {
    write_log("ffmpeg_renderer::set_bass_boost: bass boost %s", enabled_text(on));
  } else if (result == apply_result::refused) {
    write_error_log("ffmpeg_renderer::set_bass_boost: bass boost cannot be %s", enabled_text(on));
  }
}

void ffmpeg_renderer::set_treble_boost(bool on) {
  const apply_result result = change_settings([&](effect_settings& s) {
    s.treble_boost_enabled = on;
    return true;
  });
  if (result == apply_result::applied) {
    write_log("ffmpeg_renderer::set_treble_boost: treble boost %s", enabled_text(on));
  } else if (result == apply_result::refused) {
    write_error_log("ffmpeg_renderer::set_treble_boost: treble boost cannot be %s",
                    enabled_text(on));
  }
}

void ffmpeg_renderer::preset_names(std::vector<std::string>& names) {
  names.clear();
  // Same order as _presets, so a name's position in the list is the index select_preset takes.
  for (const effect_settings& preset : _presets) names.push_back(preset.name);
}

void ffmpeg_renderer::select_preset(std::size_t index) {
  if (index >= _presets.size()) {
    write_error_log("ffmpeg_renderer::select_preset: no preset %zu", index);
    return;
  }
  std::string name;
  const apply_result result = change_settings([&](effect_settings& s) {
    const bool equalizer = s.equalizer_enabled;
    const bool bass = s.bass_boost_enabled;
    const bool treble = s.treble_boost_enabled;
    // The whole struct is overwritten, hence the flags saved above. The levels are lost:
    // set_bass_level(6) followed by select_preset(3) leaves a bass level of 0, so levels must be
    // set after the preset.
    s = _presets[index];
    s.preamp = 0;
    s.bass_level = 0;
    s.treble_level = 0;
    s.equalizer_enabled = equalizer;
    s.bass_boost_enabled = bass;
    s.treble_boost_enabled = treble;
    name = s.name;
    return true;
  });
  if (result == apply_result::applied) {
    write_log("ffmpeg_renderer::select_preset: equalizer set to %li preset: %s",
              static_cast<long>(index), name.c_str());
  } else if (result == apply_result::refused) {
    write_error_log("ffmpeg_renderer::select_preset: equalizer cannot be set to %li preset: %s",
                    static_cast<long>(index), name.c_str());
  }
}

float ffmpeg_renderer::preamp() { return settings().preamp; }

void ffmpeg_renderer::set_preamp(float db) {
  if (change_settings([&](effect_settings& s) {
        s.preamp = db;
        return true;
      }) == apply_result::refused)
    write_error_log("ffmpeg_renderer::set_preamp: the preamp cannot be set to %f", db);
}

float ffmpeg_renderer::bass_level() { return settings().bass_level; }

void ffmpeg_renderer::set_bass_level(float db) {
  const apply_result result = change_settings([&](effect_settings& s) {
    s.bass_level = db;
    return true;
  });
  if (result == apply_result::refused)
    write_error_log("ffmpeg_renderer::set_bass_level: bass boost cannot be set to %f", db);
}

float ffmpeg_renderer::treble_level() { return settings().treble_level; }

void ffmpeg_renderer::set_treble_level(float db) {
  const apply_result result = change_settings([&](effect_settings& s) {
    s.treble_level = db;
    return true;
  });
  if (result == apply_result::refused)
    write_error_log("ffmpeg_renderer::set_treble_level: treble boost cannot be set to %f", db);
}

void ffmpeg_renderer::band_gains(std::map<float, float>& gains) {
  // Works on a copy, so the settings lock is not held while the map is filled.
  const effect_settings now = settings();
  gains.clear();
  for (const auto& band : now.bands) gains[band.first] = band.second;
}

void ffmpeg_renderer::set_band_gain(float frequency, float db) {
  std::string name;
  const apply_result result = change_settings([&](effect_settings& s) {
    name = s.name;
    for (auto& band : s.bands) {
      // An exact float comparison: pass a key obtained from band_gains. With no match the lambda
      // answers false, so nothing is flagged, applied or logged.
      if (band.first == frequency) {
        band.second = db;
        return true;
      }
    }
    return false;
  });
  if (result == apply_result::refused)
    write_error_log("ffmpeg_renderer::set_band_gain: equalizer cannot be set to preset: %s",
                    name.c_str());
}

effect_settings ffmpeg_renderer::settings() {
  mutex_guard hold(_settings_mutex);
  return _settings;
}

// The caller owns the returned object.
audio_renderer* create_ffmpeg_renderer() { return new ffmpeg_renderer(); }

}  // namespace core2
