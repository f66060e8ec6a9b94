// core2::portaudio_recorder: the microphone recorder over PortAudio: the
// default input device at 11025 Hz, mono, 16-bit, appended as raw
// little-endian samples (no header) to the file it is given. A recording
// holds at most kMaxFrames (8 s); the stream completes once they are
// written. An input that delivers more than twice real time (ALSA's null
// device) ends the stream at once and marks the recording failed.
//
// Threads: start, stop and the destructor belong to one owner thread at a
// time (the recorder holder); PortAudio's callback thread writes the
// samples. stop ends the stream (which waits for a running callback)
// before it closes the file, so the callback never writes to a closed file.
#ifndef HARMOVANTA_CORE2_IDENTIFY_PORTAUDIO_RECORDER_H_
#define HARMOVANTA_CORE2_IDENTIFY_PORTAUDIO_RECORDER_H_

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "audioplayer/portaudio_calls.h"
#include "identify/audio_recorder.h"

namespace core2 {

class portaudio_recorder : public audio_recorder {
 public:
  static constexpr long kMaxFrames = 88200;  // 8 s at 11025 Hz

  // PortAudio is held (the output's shared session) only while recording,
  // so that making the recorder at start-up costs no device probing.
  portaudio_recorder() = default;
  // Stops a running recording.
  ~portaudio_recorder() override;

  portaudio_recorder(const portaudio_recorder&) = delete;
  portaudio_recorder& operator=(const portaudio_recorder&) = delete;

  // A start that fails closes again whatever it opened (file and stream).
  bool start(const std::string& path) override;
  void stop() override;
  int sample_rate() const override { return _sample_rate; }
  int channels() const override { return _channels; }
  bool failed() const override { return _too_fast.load(); }

 private:
  static int write_block(const void* input, void* output, unsigned long frames,
                         const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                         void* user_data);

  const int _sample_rate = 11025;
  const int _channels = 1;
  PaStream* _stream = nullptr;
  std::FILE* _file = nullptr;
  // The callback's own; reset by start before the stream runs.
  long _frames = 0;
  std::chrono::steady_clock::time_point _began;
  std::atomic<bool> _too_fast{false};
  std::shared_ptr<portaudio_session> _session;  // from start until stop
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_PORTAUDIO_RECORDER_H_
