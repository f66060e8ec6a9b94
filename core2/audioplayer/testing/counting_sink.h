// counting_sink: a NotificationSink for tests that counts the ends of the
// stream and the losses of the output, and keeps the last reported position. Safe to notify from
// the audio callback thread while the test reads it.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_COUNTING_SINK_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_COUNTING_SINK_H_

#include <atomic>
#include <cstdint>

#include "audioplayer/notification_sink.h"

namespace core2 {
namespace testing {

class counting_sink : public NotificationSink {
 public:
  void event(void*, std::intptr_t, std::intptr_t, std::intptr_t) override {}
  void error(void*, std::intptr_t, std::intptr_t, std::intptr_t) override {}
  void notify(void*, BaseFilter*, int type, void* data) override {
    if (type == kEndOfStream) ends.fetch_add(1);
    if (type == kPosition) position.store(*static_cast<std::int64_t*>(data));
    if (type == kOutputLost) losses.fetch_add(1);
  }
  std::atomic<int> ends{0};
  std::atomic<int> losses{0};
  std::atomic<std::int64_t> position{-1};
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_COUNTING_SINK_H_
