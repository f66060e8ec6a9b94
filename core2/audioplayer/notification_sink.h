// NotificationSink: the one listener of a graph's filters. A filter reports
// the end of its stream, the playing position and the loss of its audio
// output; the graph forwards them to its own listener
// (MediaGraph::DelegatingNotificationSink).
//
// Threads: notify runs on the thread of the reporting filter (for playback,
// the audio device's callback thread); implementations must not block.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_NOTIFICATION_SINK_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_NOTIFICATION_SINK_H_

#include <cstdint>

namespace core2 {

class BaseFilter;

class NotificationSink {
 public:
  // Values of notify's `type`.
  static constexpr int kEndOfStream = 1;  // no data
  static constexpr int kPosition = 2;     // data points to an int64 of milliseconds
  // No data: the output device stopped taking sound in the middle of the
  // song (unplugged, its sound server gone, a write that failed); the
  // stream is dead and nothing more plays until it is opened again.
  static constexpr int kOutputLost = 3;

  virtual ~NotificationSink() = default;

  // Two events that no filter raises today; a graph forwards them unchanged.
  virtual void event(void* origin, std::intptr_t a, std::intptr_t b, std::intptr_t c) = 0;
  virtual void error(void* origin, std::intptr_t a, std::intptr_t b, std::intptr_t c) = 0;
  // A filter's report; `origin` is the graph once forwarded by it.
  virtual void notify(void* origin, BaseFilter* filter, int type, void* data) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_NOTIFICATION_SINK_H_
