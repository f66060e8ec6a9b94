// core2::audio_recorder: records the default audio input (the microphone)
// into a file of raw samples, for song identification.
//
// Threads: start and stop are called by one owner at a time (the recorder
// holder serialises them); the samples arrive on the audio library's own
// thread.
#ifndef HARMOVANTA_CORE2_IDENTIFY_AUDIO_RECORDER_H_
#define HARMOVANTA_CORE2_IDENTIFY_AUDIO_RECORDER_H_

#include <string>

namespace core2 {

class audio_recorder {
 public:
  virtual ~audio_recorder() = default;

  // Starts recording into `path` (UTF-8; created or truncated). False when
  // the file or the input could not be opened; nothing stays open then.
  virtual bool start(const std::string& path) = 0;
  // Ends the recording and closes the file; harmless when none runs.
  virtual void stop() = 0;
  virtual int sample_rate() const = 0;
  virtual int channels() const = 0;
  // True once the input of the running (or last) recording delivered
  // samples more than twice as fast as real time: no microphone hears
  // that, and the recording is dropped rather than fingerprinted.
  virtual bool failed() const { return false; }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_AUDIO_RECORDER_H_
