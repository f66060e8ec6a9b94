// core2::ffmpeg_renderer: the renderer of the player (id 1). It keeps one
// playback graph, built at the first successful open and re-linked for
// every later song (graph_builder.h), and a sink that takes the graph's
// notifications: positions are stored, the end of the stream fires
// `ended`, the loss of the output `output_lost`. PortAudio stays initialised
// from the renderer's first open to its end, so a change of song neither
// terminates nor initialises it (the device probe costs about 18 ms); an
// open after an output that failed or died lets go of that initialisation
// first, so that PortAudio initialises anew and finds the devices as they
// are now (a headset plugged in again). The effect settings live here, independent of the
// graph: they start as the first preset ("Acoustic") with the equaliser and both boosts off, and
// are applied to every new graph.
//
// Threads: open, play, pause, stop, seek and set_volume (player command
// thread) are serialised by the graph lock, which an open holds for as
// long as the source takes to open (up to the network time-out of a
// stream). The equaliser operations (GUI thread) never wait for it: they
// change the settings under their own short lock, mark them changed and
// hand them to the graph only when the graph lock is free at once;
// otherwise whoever holds it hands them over before letting it go (an open
// hands the newest settings to the graph it builds). The sink runs on the
// audio callback thread and takes no lock of the renderer: the position is
// one atomic value, and get_samples (called by the player from the end
// notification) reads the fingerprint under the fingerprinter filter's own
// lock. Open stops the previous graph, which waits for a running callback,
// before the graph is changed.
#ifndef HARMOVANTA_CORE2_AUDIO_RENDERER_FFMPEG_RENDERER_H_
#define HARMOVANTA_CORE2_AUDIO_RENDERER_FFMPEG_RENDERER_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio_renderer/audio_renderer.h"
#include "audioplayer/effect_settings.h"
#include "audioplayer/media_graph.h"
#include "audioplayer/notification_sink.h"
#include "audioplayer/portaudio_calls.h"
#include "utils/mutex.h"

namespace core2 {

class ffmpeg_renderer : public audio_renderer {
 public:
  static constexpr int kId = 1;
  // Read-ahead of a playing song.
  static constexpr int kReadAheadSeconds = 5;

  explicit ffmpeg_renderer(const boost::function<void()>& on_ended = boost::function<void()>());
  // Deletes the graph (stopping it) before the base disconnects `ended`.
  ~ffmpeg_renderer() override;

  bool open(const std::string& path, bool fingerprint) override;
  bool output_failed() const override { return _output_failed.load(); }
  // The verdict of the graph that reported the last end of stream.
  bool ended_undecodable() const override { return _ended_undecodable.load(); }
  void play() override;
  void pause() override;
  void stop() override;
  // Sets the reported position to `ms` whatever the graph answers.
  void seek(std::int64_t ms) override;
  std::int64_t position() override { return _position.load(); }
  void set_volume(double volume) override;
  int id() override { return kId; }

  void get_samples(std::vector<std::uint8_t>& samples) override;
  bool has_equalizer() override { return true; }
  bool is_equalizer_enabled() override;
  void set_equalizer_enabled(bool on) override;
  bool has_bass_boost() override { return true; }
  void set_bass_boost(bool on) override;
  bool has_treble_boost() override { return true; }
  void set_treble_boost(bool on) override;
  void preset_names(std::vector<std::string>& names) override;
  // Copies the preset over the current settings (bands, name, and preamp,
  // bass and treble levels of 0) and keeps the three on/off flags.
  void select_preset(std::size_t index) override;
  // (Unguarded: see audio_renderer::preamp_ptr.)
  float* preamp_ptr() override NO_THREAD_SAFETY_ANALYSIS { return &_settings.preamp; }
  float preamp() override;
  void set_preamp(float db) override;
  float bass_level() override;
  void set_bass_level(float db) override;
  float treble_level() override;
  void set_treble_level(float db) override;
  void band_gains(std::map<float, float>& gains) override;
  // Only the band whose frequency equals `frequency` exactly.
  void set_band_gain(float frequency, float db) override;

  // The current settings; for tests and the equaliser view.
  effect_settings settings() EXCLUDES(_settings_mutex);
  // The playback graph (null before the first open); for tests.
  MediaGraph* graph() { return _graph_view.load(); }

 private:
  class sink : public NotificationSink {
   public:
    explicit sink(ffmpeg_renderer* owner) : _owner(owner) {}
    void event(void*, std::intptr_t, std::intptr_t, std::intptr_t) override {}
    void error(void*, std::intptr_t, std::intptr_t, std::intptr_t) override {}
    void notify(void* origin, BaseFilter* filter, int type, void* data) override;

   private:
    ffmpeg_renderer* const _owner;
  };

  class graph_guard;
  enum class apply_result { not_applied, applied, refused };

  // Changes the settings with `change` (which answers whether it changed
  // anything) under the settings lock, then hands them to the graph when
  // the graph lock is free at once.
  template <typename Change>
  apply_result change_settings(Change change) EXCLUDES(_mutex, _settings_mutex);
  // Hands the changed settings, if any, to the graph, if any.
  apply_result apply_changed_locked() REQUIRES(_mutex) EXCLUDES(_settings_mutex);
  // Lets go of the graph lock, handing over settings changed meanwhile.
  void release_graph() RELEASE(_mutex) EXCLUDES(_settings_mutex);

  // The graph lock.
  mutex _mutex;
  // Guards _settings; never held while taking the graph lock.
  mutex _settings_mutex ACQUIRED_AFTER(_mutex);
  // Settings changed since the graph last took them.
  std::atomic<bool> _settings_changed{false};
  std::unique_ptr<MediaGraph> _graph GUARDED_BY(_mutex);
  std::atomic<MediaGraph*> _graph_view{nullptr};
  std::atomic<std::int64_t> _position{0};
  std::atomic<bool> _output_failed{false};
  std::atomic<bool> _ended_undecodable{false};
  // The output died since the last open (set by the sink).
  std::atomic<bool> _output_died{false};
  // PortAudio's initialisation, held across songs.
  std::shared_ptr<portaudio_session> _portaudio GUARDED_BY(_mutex);
  sink _sink{this};
  // Read-only after construction.
  std::vector<effect_settings> _presets;
  effect_settings _settings GUARDED_BY(_settings_mutex);
};

// A new ffmpeg_renderer; renderer 1 of audio_renderer_factory.
audio_renderer* create_ffmpeg_renderer();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIO_RENDERER_FFMPEG_RENDERER_H_
