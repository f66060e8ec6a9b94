/*
 * Plays the chain through a PortAudio stream: one callback pulls sound, another learns that the
 * stream has ended. init opens the stream first and publishes the session, format and pin only
 * once that worked. start clears the flags left by an earlier run, and stop raises _stopping
 * before it aborts. render and finished read these flags to tell a requested stop from the end of
 * the song and from a failed device.
 */
#include "audioplayer/audio_render_filter.h"

#include <cstring>

#include "utils/assertion.h"

namespace core2 {

namespace {
// Stream flags: paClipOff | paDitherOff.
constexpr PaStreamFlags kStreamFlags = paClipOff | paDitherOff;
// In seconds, PortAudio's unit: 4410 frames at 44100 Hz.
constexpr double kSuggestedLatency = 0.1;
// Bounds the walk upstream in case a chain were ever joined in a loop.
constexpr int kMaxChainLength = 32;
}  // namespace

bool AudioRenderFilter::init(int rate, int channels) {
  if (_stream != nullptr || rate <= 0 || channels <= 0) return false;
  std::shared_ptr<portaudio_session> session = portaudio_session::acquire();
  if (session == nullptr) return false;
  const portaudio_calls& pa = session->calls();
  _frames_played.store(0);
  const PaDeviceIndex device = pa.get_default_output_device();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : pa.get_device_info(device);
  // A device without output channels lowers this to 0, which open_stream refuses.
  if (info != nullptr && info->maxOutputChannels < channels) channels = info->maxOutputChannels;
  if (!open_stream(pa, device, rate, channels)) {
    // A device that refuses the rate is opened at its own default rate.
    if (info == nullptr) return false;
    rate = static_cast<int>(info->defaultSampleRate);
    if (rate <= 0 || !open_stream(pa, device, rate, channels)) return false;
  }
  // The rate really opened may differ from the one asked for. The pin and position both depend on
  // it, so it replaces the request unless it is below 1, which would truncate to 0.
  if (const PaStreamInfo* stream_info = pa.get_stream_info(_stream)) {
    if (stream_info->sampleRate >= 1) rate = static_cast<int>(stream_info->sampleRate);
  }
  // Until here the session is held by the local alone, so each failing return above lets go of it.
  _session = std::move(session);
  _rate = rate;
  _channels = channels;
  add_input_pin(pin_format::pcm(rate, channels));
  return true;
}

bool AudioRenderFilter::open_stream(const portaudio_calls& pa, PaDeviceIndex device, int rate,
                                    int channels) {
  if (channels <= 0) return false;
  PaStreamParameters output{};
  output.device = device;
  output.channelCount = channels;
  output.sampleFormat = paInt16;
  output.suggestedLatency = kSuggestedLatency;
  output.hostApiSpecificStreamInfo = nullptr;
  PaStream* stream = nullptr;
  if (pa.open_stream(&stream, nullptr, &output, rate, paFramesPerBufferUnspecified, kStreamFlags,
                     &AudioRenderFilter::audio_output_callback, this) != paNoError) {
    return false;
  }
  _stream = stream;
  // Registered before the stream can start. The outcome is kept because render must know whether
  // finished will come to report the end.
  _reports_on_finish.store(pa.set_stream_finished_callback(
                               stream, &AudioRenderFilter::stream_finished_callback) == paNoError);
  return true;
}

std::size_t AudioRenderFilter::process(void*, std::size_t) {
  HV_ASSERT(0);
  return 0;
}

bool AudioRenderFilter::start() {
  if (_stream == nullptr) return false;
  // Cleared before the start because the callback may run before start_stream returns. A leftover
  // _stopping would turn the real end into endless silence.
  _stopping.store(false);
  _end_pending.store(false);
  return _session->calls().start_stream(_stream) == paNoError;
}

bool AudioRenderFilter::stop() {
  if (_stream == nullptr) return true;
  const portaudio_calls& pa = _session->calls();
  // A stream that completed by itself does not count as stopped in PortAudio, so it is aborted too
  // and can then be started again. An error code also leads to the abort.
  if (pa.is_stream_stopped(_stream) != 1) {
    // The order matters: the flag comes first so that a woken callback takes its empty read for a
    // stop, and the wake precedes the abort, which would otherwise wait for a callback stuck
    // upstream.
    _stopping.store(true);
    wake_upstream();
    pa.abort_stream(_stream);
  }
  return true;
}

void AudioRenderFilter::wake_upstream() {
  BaseFilter* filter = this;
  for (int i = 0; i < kMaxChainLength; ++i) {
    // Follows input pin 0 only, from each filter to the owner of the connected pin, until a pin
    // has no peer.
    InputPin* in = filter->input_pin(0);
    if (in == nullptr || in->peer() == nullptr) return;
    filter = in->peer()->owner();
    if (filter == nullptr) return;
    if (auto* wakeup = dynamic_cast<ConsumerWakeup*>(filter)) wakeup->wake_consumer();
  }
}

std::int64_t AudioRenderFilter::position() {
  if (_rate <= 0) return 0;
  // Multiplying before dividing keeps the milliseconds: 66150 frames at 44100 Hz give 1500, where
  // dividing first would give 1000.
  return static_cast<std::int64_t>(_frames_played.load() * 1000u /
                                   static_cast<std::uint64_t>(_rate));
}

bool AudioRenderFilter::is_active() {
  return _stream != nullptr && _session->calls().is_stream_active(_stream) == 1;
}

void AudioRenderFilter::close() {
  // Stop and close both call through _session, so it is released after them. The pin goes last
  // because render reads it while the stream runs.
  stop();
  if (_stream != nullptr) {
    _session->calls().close_stream(_stream);
    _stream = nullptr;
  }
  // Terminates PortAudio only if this was the last hold on the session.
  _session.reset();
  remove_pins();
  _rate = 0;
  _channels = 0;
}

unsigned long AudioRenderFilter::render(void* output, unsigned long frames) {
  const std::size_t frame_bytes = static_cast<std::size_t>(_channels) * 2;
  const std::size_t wanted = frames * frame_bytes;
  auto* out = static_cast<std::uint8_t*>(output);
  std::size_t bytes = 0;
  if (InputPin* in = input_pin(0)) {
    // A pass-through chain may answer short reads before its end.
    while (bytes < wanted) {
      const std::size_t n = in->read(out + bytes, wanted - bytes);
      if (n == 0) break;
      bytes += n;
    }
  }
  // Only whole frames count. In stereo a frame is 4 bytes, so 1026 bytes make 256 frames, and the
  // silence starts at byte 1024, over the 2 stray bytes.
  const unsigned long got = static_cast<unsigned long>(bytes / frame_bytes);
  std::memset(out + got * frame_bytes, 0, wanted - got * frame_bytes);
  if (got == 0 && _stopping.load()) {
    // Woken by stop: the stream is being aborted, this is not the end.
    return frames;
  }
  _frames_played.fetch_add(got);
  if (got > 0) {
    // Already includes the buffer just filled. The sink gets a pointer to this local, valid only
    // during the call.
    std::int64_t position = this->position();
    notify(NotificationSink::kPosition, &position);
  } else if (_reports_on_finish.load()) {
    // The device still holds buffers to play: the end is reported when the
    // stream finishes.
    _end_pending.store(true);
  } else {
    notify(NotificationSink::kEndOfStream, nullptr);
  }
  return got;
}

void AudioRenderFilter::finished() {
  // Taken and cleared even when a stop is under way, so the mark cannot be reported twice.
  const bool ran_dry = _end_pending.exchange(false);
  if (_stopping.load()) return;
  // PortAudio ends a stream by itself only after the callback answered
  // paComplete, or when its device failed under it.
  notify(ran_dry ? NotificationSink::kEndOfStream : NotificationSink::kOutputLost, nullptr);
}

void AudioRenderFilter::stream_finished_callback(void* filter) {
  static_cast<AudioRenderFilter*>(filter)->finished();
}

int AudioRenderFilter::audio_output_callback(const void*, void* output, unsigned long frames,
                                             const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                             void* filter) {
  const unsigned long got = static_cast<AudioRenderFilter*>(filter)->render(output, frames);
  // A partly filled last buffer still continues; the next callback, which gets nothing, completes
  // the stream. paComplete lets the buffers already queued play out.
  return got == 0 ? paComplete : paContinue;
}

}  // namespace core2
