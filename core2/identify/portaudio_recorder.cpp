/*
 * Captures microphone input into a raw file from PortAudio's callback. start opens the file, then
 * the session, then the stream, and write_block alone decides when enough has arrived. Its
 * paComplete only ends the callbacks: file, stream and session stay held, and start refuses, until
 * the owner calls stop.
 */
#include "identify/portaudio_recorder.h"

#include <algorithm>

#include "utils/log.h"

namespace core2 {

namespace {

// What a real device may run ahead of the clock: its first periods
// arrive at once (up to a second's worth), then it keeps time.
constexpr long kHeadStartFrames = 11025;

}  // namespace

portaudio_recorder::~portaudio_recorder() { stop(); }

bool portaudio_recorder::start(const std::string& path) {
  if (_file != nullptr || _stream != nullptr) return false;
  _file = std::fopen(path.c_str(), "wb");
  if (_file == nullptr) {
    write_error_log("portaudio_recorder::start: cannot open %s", path.c_str());
    return false;
  }
  _session = portaudio_session::acquire();
  PaError err = paNotInitialized;
  // Without a session err stays paNotInitialized, which skips Pa_StartStream and takes the failure
  // path below.
  if (_session != nullptr) {
    err =
        Pa_OpenDefaultStream(&_stream, _channels, 0, paInt16, _sample_rate,
                             paFramesPerBufferUnspecified, &portaudio_recorder::write_block, this);
    if (err != paNoError) _stream = nullptr;
  }
  _frames = 0;
  _too_fast.store(false);
  _began = std::chrono::steady_clock::now();
  if (err == paNoError) err = Pa_StartStream(_stream);
  if (err != paNoError) {
    write_error_log("portaudio_recorder::start: %s", Pa_GetErrorText(err));
    // Closes the stream (when it opened) and the file again.
    stop();
    return false;
  }
  return true;
}

void portaudio_recorder::stop() {
  if (_stream != nullptr) {
    Pa_StopStream(_stream);
    Pa_CloseStream(_stream);
    _stream = nullptr;
  }
  if (_file != nullptr) {
    std::fclose(_file);
    _file = nullptr;
  }
  // Released last, because the stream calls above need PortAudio still initialised.
  _session.reset();
}

int portaudio_recorder::write_block(const void* input, void*, unsigned long frames,
                                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                    void* user_data) {
  auto* self = static_cast<portaudio_recorder*>(user_data);
  if (frames == 0 || input == nullptr) return paComplete;
  const long room = kMaxFrames - self->_frames;
  // The last block is cut to fit: with 88000 frames written, a block of 512 adds only 200.
  const long taken = std::min(static_cast<long>(frames), std::max(room, 0L));
  if (self->_file != nullptr && taken > 0)
    std::fwrite(input, 2 * static_cast<std::size_t>(self->_channels), taken, self->_file);
  self->_frames += taken;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - self->_began).count();
  // After 1 s the limit is 11025 + 22050 = 33075 frames, where real time gives 11025. From 3.5 s
  // on the limit is at least kMaxFrames, so the check can no longer fire.
  if (self->_frames > kHeadStartFrames + static_cast<long>(2 * seconds * self->_sample_rate)) {
    self->_too_fast.store(true);
    return paComplete;
  }
  return self->_frames >= kMaxFrames ? paComplete : paContinue;
}

}  // namespace core2
