// core2::audio_renderer: what the player plays through. It opens a song by
// path, plays, pauses, stops and seeks it, reports the position, sets the
// volume, owns the equaliser, bass and treble settings, and raises `ended`
// at the end of the song and `output_lost` when the output device stopped
// taking sound in the middle of it (the song plays again only once it is
// opened again). The player never touches filters.
//
// The equaliser operations default to "no equaliser" here; ffmpeg_renderer
// is the implementation.
//
// Threads: the player command thread opens, plays, seeks and sets the
// volume; the GUI thread reaches the equaliser operations; `ended` fires on
// the audio callback thread, and position and get_samples may be called
// from there (implementations make both safe without waiting on the
// player's operations).
#ifndef HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_H_
#define HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

namespace core2 {

class audio_renderer {
 public:
  typedef boost::signals2::signal<void()> ended_signal;

  // `on_ended`, when given, is connected to `ended` until destruction.
  explicit audio_renderer(const boost::function<void()>& on_ended = boost::function<void()>());
  virtual ~audio_renderer();
  audio_renderer(const audio_renderer&) = delete;
  audio_renderer& operator=(const audio_renderer&) = delete;

  // Opens the song at `path` (a file path or a URL); with `fingerprint`
  // the song's fingerprint is computed while it plays. False, with nothing
  // open, when the song cannot be played.
  virtual bool open(const std::string& path, bool fingerprint) = 0;
  // After an open that answered false: true when the audio output could
  // not be opened (no device) or nothing can be decoded (FFmpeg cannot be
  // loaded), false when the song itself cannot be played. A player skips a
  // bad song but stops on a missing device or decoder.
  virtual bool output_failed() const { return false; }
  // At `ended`: true when the song ended early because its input decoded
  // to nothing for too long (a damaged file, fake frames), not at its end.
  // A player passes such a song as one it cannot play.
  virtual bool ended_undecodable() const { return false; }
  virtual void play() = 0;
  virtual void pause() = 0;
  // Stops and goes back to the start of the song.
  virtual void stop() = 0;
  virtual void seek(std::int64_t ms) = 0;
  // Milliseconds into the song.
  virtual std::int64_t position() = 0;
  // 0 to 1.
  virtual void set_volume(double volume) = 0;
  virtual int id() = 0;

  // Replaces `samples` with the fingerprint of a song played through from
  // its start; leaves it untouched when there is none.
  virtual void get_samples(std::vector<std::uint8_t>& samples) { (void)samples; }
  virtual bool has_equalizer() { return false; }
  virtual bool is_equalizer_enabled() { return false; }
  virtual void set_equalizer_enabled(bool on) { (void)on; }
  virtual bool has_bass_boost() { return false; }
  virtual void set_bass_boost(bool on) { (void)on; }
  virtual bool has_treble_boost() { return false; }
  virtual void set_treble_boost(bool on) { (void)on; }
  virtual void preset_names(std::vector<std::string>& names) { (void)names; }
  virtual void select_preset(std::size_t index) { (void)index; }
  // The address of the current preamp. It is not guarded: only a caller
  // that is the renderer's one user may read or write through it; the
  // player uses preamp and set_preamp.
  virtual float* preamp_ptr();
  virtual float preamp() { return 0; }
  // Stores the preamp in the current settings (a renderer without an
  // equaliser keeps nothing).
  virtual void set_preamp(float db) { (void)db; }
  virtual float bass_level() { return 0; }
  virtual void set_bass_level(float db) { (void)db; }
  virtual float treble_level() { return 0; }
  virtual void set_treble_level(float db) { (void)db; }
  // Frequency (Hz) -> gain (dB) of every band.
  virtual void band_gains(std::map<float, float>& gains) { (void)gains; }
  virtual void set_band_gain(float frequency, float db) {
    (void)frequency;
    (void)db;
  }

  // The path of the open song, empty when none.
  std::string path() const;

  ended_signal ended;
  // The output died under the song: nothing plays until the next open
  // builds the output stream anew.
  ended_signal output_lost;

 protected:
  void set_path(const std::string& path);

 private:
  boost::signals2::connection _on_ended;
  mutable std::mutex _path_mutex;
  std::string _path;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIO_RENDERER_AUDIO_RENDERER_H_
