// AudioRenderFilter: the last filter of the playback chain. It owns the
// PortAudio output stream on the default output device; PortAudio's
// callback thread drives the whole chain by pulling one device buffer at a
// time through the filter's input pin and reports the playing position
// after every buffer. The callback that finds the chain exhausted completes
// the stream, and the end of the stream is reported (once) when PortAudio
// says the stream finished: after the device played its last buffers, so
// that whoever stops the stream on the end cuts nothing off. A stream that
// PortAudio finishes while the chain still had sound and no stop was asked
// for died with its device (unplugged, its server gone, a failed write):
// that is reported once as the loss of the output. init settles the device format: the
// channel count is lowered to what the device has, and a rate the device refuses becomes the
// device's default rate; the graph builder then inserts a channel mux and a resampler.
//
// PortAudio is initialised through the shared portaudio_session: the
// filter holds it from a successful init to close, and never terminates
// an initialisation it did not make.
//
// Threads: render runs on PortAudio's callback thread and takes no lock of
// its own, but the filters it pulls from do: the read-ahead buffer's mutex
// (waited on while no block is filled) and the effects filter's; init,
// start, stop, flush and close come from the graph's control thread.
// The frames-played counter is written by the callback and reset by flush,
// so it is atomic.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RENDER_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RENDER_FILTER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "audioplayer/base_filter.h"
#include "audioplayer/portaudio_calls.h"

namespace core2 {

class AudioRenderFilter : public BaseFilter {
 public:
  AudioRenderFilter() = default;
  ~AudioRenderFilter() override { close(); }

  // Opens (does not start) a stream of 16-bit samples on the default output
  // device and creates the input pin at the rate and channel count opened.
  // Fails when a stream is open, PortAudio cannot be initialised, or the
  // device opens neither at `rate` nor at its own default rate.
  bool init(int rate, int channels);

  // Nothing pulls from the output.
  std::size_t process(void* buffer, std::size_t bytes) override;
  // Starts the stream; false without one.
  bool start() override;
  // Aborts a running stream. A consumer waiting upstream is woken first
  // (ConsumerWakeup), and the callbacks until the stream stops play
  // silence without reporting the end. Always true.
  bool stop() override;
  // Frames played = 0: positions restart at the graph's seek target.
  void flush() override { _frames_played.store(0); }
  // Frames played x 1000 / rate.
  std::int64_t position() override;
  bool is_active() override;
  // Stops, closes the stream, lets go of PortAudio, removes the pin.
  void close() override;
  int type_id() const override { return kFilterRender; }

  // The format the stream was opened with (0 when closed).
  int rate() const { return _rate; }
  int channels() const { return _channels; }
  std::uint64_t frames_played() const { return _frames_played.load(); }

  // Fills `output` with `frames` frames pulled from the input pin, padding
  // a short read with silence; reports the position, or, when nothing
  // came, marks the end for the stream's finish to report. Answers the
  // frames the chain delivered (0 = the end); while a stop is under way an
  // empty read is silence, not the end, and answers `frames`. This is the
  // device callback's work.
  unsigned long render(void* output, unsigned long frames);
  // The stream became inactive: reports the end that render marked, or,
  // when the chain had not run dry, the loss of the output; nothing when a
  // stop ended the stream. PortAudio's finished callback.
  void finished();

 private:
  static int audio_output_callback(const void* input, void* output, unsigned long frames,
                                   const PaStreamCallbackTimeInfo* time,
                                   PaStreamCallbackFlags flags, void* filter);
  static void stream_finished_callback(void* filter);
  bool open_stream(const portaudio_calls& pa, PaDeviceIndex device, int rate, int channels);
  // Wakes every ConsumerWakeup filter upstream of the input pin.
  void wake_upstream();

  std::shared_ptr<portaudio_session> _session;
  PaStream* _stream = nullptr;
  std::atomic<std::uint64_t> _frames_played{0};
  std::atomic<bool> _stopping{false};
  // The chain ran dry; the end waits for the stream to finish.
  std::atomic<bool> _end_pending{false};
  // Whether PortAudio calls finished(); without it render reports the end.
  std::atomic<bool> _reports_on_finish{false};
  int _rate = 0;
  int _channels = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_AUDIO_RENDER_FILTER_H_
