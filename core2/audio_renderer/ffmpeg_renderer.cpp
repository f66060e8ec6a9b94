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
  _settings.equalizer_enabled = false;
  _settings.bass_boost_enabled = false;
  _settings.treble_boost_enabled = false;
}

ffmpeg_renderer::~ffmpeg_renderer() {
  std::lock_guard<std::mutex> lock(_mutex);
  _graph_view.store(nullptr);
  _graph.reset();
}

void ffmpeg_renderer::sink::notify(void*, BaseFilter*, int type, void* data) {
  if (type == kEndOfStream) {
    _owner->ended();
  } else if (type == kPosition && data != nullptr) {
    _owner->_position.store(*static_cast<const std::int64_t*>(data));
  }
}

bool ffmpeg_renderer::open(const std::string& path, bool fingerprint) {
  std::lock_guard<std::mutex> lock(_mutex);
  _graph_view.store(nullptr);
  playback_failure failure = playback_failure::none;
  _graph = open_playback_graph(std::move(_graph), path, resample_large_kaiser, kReadAheadSeconds,
                               &_sink, fingerprint, nullptr, &failure);
  _output_failed.store(failure == playback_failure::output);
  _position.store(0);
  if (_graph == nullptr) {
    set_path(std::string());
    return false;
  }
  _graph->apply_effect_settings(_settings);
  _graph_view.store(_graph.get());
  set_path(path);
  return true;
}

void ffmpeg_renderer::play() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_graph) _graph->start();
}

void ffmpeg_renderer::pause() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_graph) _graph->stop();
}

void ffmpeg_renderer::stop() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_graph) {
    _graph->stop();
    _graph->seek(0);
  }
  _position.store(0);
}

void ffmpeg_renderer::seek(std::int64_t ms) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_graph) _graph->seek(ms);
  _position.store(ms);
}

void ffmpeg_renderer::set_volume(double volume) {
  std::lock_guard<std::mutex> lock(_mutex);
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
  if (!bytes.empty()) samples.swap(bytes);
}

bool ffmpeg_renderer::apply_locked() { return _graph && _graph->apply_effect_settings(_settings); }

bool ffmpeg_renderer::is_equalizer_enabled() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _settings.equalizer_enabled;
}

void ffmpeg_renderer::set_equalizer_enabled(bool on) {
  std::lock_guard<std::mutex> lock(_mutex);
  _settings.equalizer_enabled = on;
  if (!_graph) return;
  if (apply_locked()) {
    write_log("ffmpeg_renderer::set_equalizer_enabled: equalizer set to preset: %s",
              _settings.name.c_str());
  } else {
    write_error_log("ffmpeg_renderer::set_equalizer_enabled: equalizer cannot be set to preset: %s",
                    _settings.name.c_str());
  }
}

void ffmpeg_renderer::set_bass_boost(bool on) {
  std::lock_guard<std::mutex> lock(_mutex);
  _settings.bass_boost_enabled = on;
  if (!_graph) return;
  if (apply_locked()) {
    write_log("ffmpeg_renderer::set_bass_boost: bass boost %s", enabled_text(on));
  } else {
    write_error_log("ffmpeg_renderer::set_bass_boost: bass boost cannot be %s", enabled_text(on));
  }
}

void ffmpeg_renderer::set_treble_boost(bool on) {
  std::lock_guard<std::mutex> lock(_mutex);
  _settings.treble_boost_enabled = on;
  if (!_graph) return;
  if (apply_locked()) {
    write_log("ffmpeg_renderer::set_treble_boost: treble boost %s", enabled_text(on));
  } else {
    write_error_log("ffmpeg_renderer::set_treble_boost: treble boost cannot be %s",
                    enabled_text(on));
  }
}

void ffmpeg_renderer::preset_names(std::vector<std::string>& names) {
  names.clear();
  for (const effect_settings& preset : _presets) names.push_back(preset.name);
}

void ffmpeg_renderer::select_preset(std::size_t index) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (index >= _presets.size()) {
    write_error_log("ffmpeg_renderer::select_preset: no preset %zu", index);
    return;
  }
  const bool equalizer = _settings.equalizer_enabled;
  const bool bass = _settings.bass_boost_enabled;
  const bool treble = _settings.treble_boost_enabled;
  _settings = _presets[index];
  _settings.preamp = 0;
  _settings.bass_level = 0;
  _settings.treble_level = 0;
  _settings.equalizer_enabled = equalizer;
  _settings.bass_boost_enabled = bass;
  _settings.treble_boost_enabled = treble;
  if (!_graph) return;
  if (apply_locked()) {
    write_log("ffmpeg_renderer::select_preset: equalizer set to %li preset: %s",
              static_cast<long>(index), _settings.name.c_str());
  } else {
    write_error_log("ffmpeg_renderer::select_preset: equalizer cannot be set to %li preset: %s",
                    static_cast<long>(index), _settings.name.c_str());
  }
}

float ffmpeg_renderer::preamp() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _settings.preamp;
}

float ffmpeg_renderer::bass_level() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _settings.bass_level;
}

void ffmpeg_renderer::set_bass_level(float db) {
  std::lock_guard<std::mutex> lock(_mutex);
  _settings.bass_level = db;
  if (_graph && !apply_locked()) {
    write_error_log("ffmpeg_renderer::set_bass_level: bass boost cannot be set to %f", db);
  }
}

float ffmpeg_renderer::treble_level() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _settings.treble_level;
}

void ffmpeg_renderer::set_treble_level(float db) {
  std::lock_guard<std::mutex> lock(_mutex);
  _settings.treble_level = db;
  if (_graph && !apply_locked()) {
    write_error_log("ffmpeg_renderer::set_treble_level: treble boost cannot be set to %f", db);
  }
}

void ffmpeg_renderer::band_gains(std::map<float, float>& gains) {
  std::lock_guard<std::mutex> lock(_mutex);
  gains.clear();
  for (const auto& band : _settings.bands) gains[band.first] = band.second;
}

void ffmpeg_renderer::set_band_gain(float frequency, float db) {
  std::lock_guard<std::mutex> lock(_mutex);
  bool found = false;
  for (auto& band : _settings.bands) {
    if (band.first == frequency) {
      band.second = db;
      found = true;
      break;
    }
  }
  if (!found) return;
  if (_graph && !apply_locked()) {
    write_error_log("ffmpeg_renderer::set_band_gain: equalizer cannot be set to preset: %s",
                    _settings.name.c_str());
  }
}

effect_settings ffmpeg_renderer::settings() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _settings;
}

audio_renderer* create_ffmpeg_renderer() { return new ffmpeg_renderer(); }

}  // namespace core2
