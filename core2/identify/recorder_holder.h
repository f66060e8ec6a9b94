// core2::recorder_holder: the process's current microphone recorder, through
// which the identify view starts and stops recordings and reads the rate
// and channel count the fingerprinter needs.
//
// Threads: every member may be called from any thread. create_recorder,
// start and stop are serialised by one lock (held while the recorder opens
// or ends its stream); is_recording, sample_rate and channels read atomics
// without it.
#ifndef HARMOVANTA_CORE2_IDENTIFY_RECORDER_HOLDER_H_
#define HARMOVANTA_CORE2_IDENTIFY_RECORDER_HOLDER_H_

#include <atomic>
#include <memory>
#include <string>

#include "identify/audio_recorder.h"
#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

class recorder_holder {
 public:
  static recorder_holder& instance();

  recorder_holder() = default;
  // Ends a running recording (the recorder stops its stream and closes the
  // file).
  ~recorder_holder();

  recorder_holder(const recorder_holder&) = delete;
  recorder_holder& operator=(const recorder_holder&) = delete;

  // Replaces the held recorder by a new one of `id` (none for an unknown
  // id); a running recording ends.
  void create_recorder(int id);
  // Starts recording into `path`. False while a recording runs (which goes
  // on undisturbed), without a recorder, or when the recorder refused.
  bool start(const std::string& path);
  // Ends the recording; harmless when none runs.
  void stop();

  bool is_recording() const { return _recording.load(); }
  // Whether the held recorder's input ran far faster than real time in
  // the running or last recording (audio_recorder::failed).
  bool failed();
  // The held recorder's values; 0 without one.
  int sample_rate() const { return _sample_rate.load(); }
  int channels() const { return _channels.load(); }

 private:
  mutex _lock;
  std::unique_ptr<audio_recorder> _recorder GUARDED_BY(_lock);
  std::atomic<bool> _recording{false};
  std::atomic<int> _sample_rate{0};
  std::atomic<int> _channels{0};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_RECORDER_HOLDER_H_
